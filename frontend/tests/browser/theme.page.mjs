import assert from "node:assert/strict";
import path from "node:path";
import { artifactsDir, test } from "./harness.mjs";

test("empty storage: dark theme, 90% opaque surfaces with a 12px blur", async (ctx) => {
  const page = await ctx.open("/dashboard");
  await page.getByRole("heading", { name: "Dashboard" }).waitFor();
  const r = await page.evaluate(() => {
    const root = document.documentElement;
    const card = document.querySelector('[data-testid="usage-card"]');
    const cs = getComputedStyle(card);
    return {
      classes: [...root.classList],
      opacity: root.style.getPropertyValue("--opacity"),
      blur: root.style.getPropertyValue("--backdrop-blur"),
      cursor: root.style.getPropertyValue("--cursor-type"),
      bg: cs.backgroundColor,
      filter: cs.backdropFilter,
    };
  });
  assert.deepEqual(r.classes, ["dark"]);
  assert.equal(r.opacity, "0.9");
  assert.equal(r.blur, "blur(12px)");
  assert.equal(r.cursor, "default");
  assert.match(r.bg, /\/ 0\.9\)$/);
  assert.equal(r.filter, "blur(12px)");
});

test("a theme change in one window reaches the other at once", async (ctx) => {
  const shared = await ctx.newContext();
  const dash = await ctx.open("/chats", { context: shared, label: "dashboard" });
  const overlay = await ctx.open("/", { context: shared, label: "main" });
  await overlay.locator('[data-view="OverlayBar"]').waitFor();
  await dash.locator('[data-view="CallsPage"]').waitFor();
  await dash.evaluate(() => {
    localStorage.setItem("theme", "light");
    localStorage.setItem("transparency", "0");
  });
  // The writer's own page is not told; the other window follows through the change event.
  await overlay.waitForFunction(() => document.documentElement.classList.contains("light"));
  assert.equal(await overlay.evaluate(() => document.documentElement.style.getPropertyValue("--opacity")), "1");
  assert.equal(await overlay.evaluate(() => document.documentElement.style.getPropertyValue("--backdrop-blur")), "none");
});

test("theme system follows the operating-system preference", async (ctx) => {
  const page = await ctx.open("/chats", { storage: { theme: "system" }, colorScheme: "light" });
  await page.locator('[data-view="CallsPage"]').waitFor();
  assert.deepEqual(await page.evaluate(() => [...document.documentElement.classList]), ["light"]);
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("light")), false);
});

test("the overlay on Linux keeps the default cursor", async (ctx) => {
  const page = await ctx.open("/", { label: "main" });
  await page.locator('[data-view="OverlayBar"]').waitFor();
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--cursor-type") !== "");
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--cursor-type")), "default");
});

test("first start applies window settings and switches autostart on once", async (ctx) => {
  const page = await ctx.open("/", { label: "main" });
  await page.waitForFunction(() => localStorage.getItem("autostart_initialized") === "true");
  const calls = await page.evaluate(() => window.__FAKE__.calls);
  const names = calls.map((c) => c.name);
  assert.ok(names.includes("plugin:autostart|enable"));
  assert.deepEqual(calls.find((c) => c.name === "set_app_icon_visibility").args, { visible: true });
  assert.deepEqual(calls.find((c) => c.name === "set_always_on_top").args, { enabled: false });
});

for (const theme of ["light", "dark"]) {
  test(`screenshot of the dashboard in the ${theme} theme`, async (ctx) => {
    const page = await ctx.open("/dashboard", {
      storage: { theme },
      answers: { get_activity: { value: { success: true, data: [{ date: "2024-01-01", requests: 12 }], total_tokens_used: 48210 } } },
    });
    await page.getByTestId("usage-requests").waitFor();
    await page.screenshot({ path: path.join(artifactsDir, `dashboard-${theme}.png`) });
    const bg = await page.evaluate(() => getComputedStyle(document.querySelector("aside")).backgroundColor);
    assert.ok(bg.startsWith("oklch"), bg);
  });
}
