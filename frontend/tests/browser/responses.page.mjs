import assert from "node:assert/strict";
import path from "node:path";
import { artifactsDir, test } from "./harness.mjs";

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("response_settings") ?? "null"));

test("response settings: defaults, then every change is stored at once", async (ctx) => {
  const page = await ctx.open("/responses");
  const view = page.locator('[data-view="ResponseSettingsPage"]');
  await view.getByRole("heading", { name: "Response Settings" }).waitFor();
  await view.getByText("Customize how AI generates and displays responses").waitFor();
  assert.equal(await view.locator('[data-length="auto"]').getAttribute("aria-pressed"), "true");
  assert.equal(await view.locator('[data-length="short"]').getAttribute("aria-pressed"), "false");
  assert.match(await view.getByRole("combobox", { name: "Response Language" }).innerText(), /🇺🇸 English/);
  await view.getByText("Auto-Scroll Enabled").waitFor();
  await view.getByText("Responses will automatically scroll to the bottom as they arrive").waitFor();
  await page.screenshot({ path: path.join(artifactsDir, "responses-defaults.png") });

  await view.locator('[data-length="short"]').click();
  assert.equal(await view.locator('[data-length="short"]').getAttribute("aria-pressed"), "true");
  assert.deepEqual(await stored(page), { responseLength: "short", language: "english", autoScroll: true });

  await view.getByRole("combobox", { name: "Response Language" }).click();
  const options = page.getByRole("option");
  assert.equal(await options.count(), 29);
  await page.getByRole("option", { name: "🇩🇪 German" }).click();
  assert.match(await view.getByRole("combobox", { name: "Response Language" }).innerText(), /🇩🇪 German/);
  assert.deepEqual(await stored(page), { responseLength: "short", language: "german", autoScroll: true });

  await view.getByRole("switch", { name: "Toggle to disable auto-scroll" }).click();
  await view.getByText("Auto-Scroll Disabled").waitFor();
  await view.getByText("Responses will stay at your current scroll position").waitFor();
  await view.getByRole("switch", { name: "Toggle to enable auto-scroll" }).waitFor();
  assert.deepEqual(await stored(page), { responseLength: "short", language: "german", autoScroll: false });
});

test("response settings: a stored record is shown; narrow windows stack the length cards", async (ctx) => {
  const page = await ctx.open("/responses", {
    storage: { response_settings: JSON.stringify({ autoScroll: false, language: "japanese", responseLength: "medium" }) },
    viewport: { width: 560, height: 900 },
  });
  const view = page.locator('[data-view="ResponseSettingsPage"]');
  await view.getByText("Auto-Scroll Disabled").waitFor();
  assert.equal(await view.locator('[data-length="medium"]').getAttribute("aria-pressed"), "true");
  assert.match(await view.getByRole("combobox", { name: "Response Language" }).innerText(), /🇯🇵 Japanese/);
  const boxes = await Promise.all(["short", "medium", "auto"].map((id) => view.locator(`[data-length="${id}"]`).boundingBox()));
  assert.ok(boxes[0].x === boxes[1].x && boxes[1].x === boxes[2].x && boxes[0].y < boxes[1].y, JSON.stringify(boxes));
  assert.deepEqual(page.errors, []);
});

test("response settings: stored ids this version does not know press no card and show the placeholder", async (ctx) => {
  const page = await ctx.open("/responses", { storage: { response_settings: JSON.stringify({ responseLength: "huge", language: "klingon", autoScroll: true }) } });
  const view = page.locator('[data-view="ResponseSettingsPage"]');
  await view.getByText("Auto-Scroll Enabled").waitFor();
  for (const id of ["short", "medium", "auto"]) assert.equal(await view.locator(`[data-length="${id}"]`).getAttribute("aria-pressed"), "false", id);
  assert.equal((await view.getByRole("combobox", { name: "Response Language" }).innerText()).trim(), "Select a language");
  await view.getByRole("combobox", { name: "Response Language" }).click();
  await page.getByRole("option", { name: "🇫🇷 French" }).click();
  assert.match(await view.getByRole("combobox", { name: "Response Language" }).innerText(), /🇫🇷 French/);
  assert.deepEqual(await stored(page), { responseLength: "huge", language: "french", autoScroll: true });
  assert.deepEqual(page.errors, []);
});
