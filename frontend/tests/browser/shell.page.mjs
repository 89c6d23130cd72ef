import assert from "node:assert/strict";
import { test } from "./harness.mjs";

const active = (page) => page.locator('nav [aria-current="page"]');

test("sidebar highlights the entry contained in the path and navigates", async (ctx) => {
  const page = await ctx.open("/chats/view/abc");
  await page.getByRole("button", { name: "Call session" }).waitFor();
  assert.equal(await active(page).innerText(), "Call session");

  await page.getByRole("button", { name: "App settings" }).click();
  await page.locator('[data-view="SettingsPage"]').waitFor();
  assert.equal(await page.evaluate(() => location.pathname), "/settings");
  assert.equal(await active(page).innerText(), "App settings");

  await page.getByTestId("sidebar-header").click();
  await page.getByRole("heading", { name: "Dashboard" }).waitFor();
  assert.equal(await page.evaluate(() => location.pathname), "/dashboard");
  assert.equal(await active(page).count(), 0);
});

test("no entry is highlighted under /calls/view/", async (ctx) => {
  const page = await ctx.open("/calls/view/abc");
  await page.locator('[data-view="CallTranscriptPage"]').waitFor();
  assert.equal(await active(page).count(), 0);
});

test("sidebar shows the version, and Unknown when it cannot be read", async (ctx) => {
  let page = await ctx.open("/chats");
  await page.getByText("(v0.1.9)").waitFor();
  page = await ctx.open("/chats", { answers: { get_app_version: { error: "boom" } } });
  await page.getByText("(vUnknown)").waitFor();
});

test("Quit Halvora asks the back end to exit the application", async (ctx) => {
  const page = await ctx.open("/chats");
  await page.getByRole("button", { name: "Quit Halvora" }).click();
  await page.waitForFunction(() => window.__FAKE__.calls.some((c) => c.name === "exit_app"));
});

test("the top strip drags the window", async (ctx) => {
  const page = await ctx.open("/chats");
  const strip = page.getByTestId("drag-region");
  const box = await strip.boundingBox();
  assert.equal(Math.round(box.height), 40);
  await page.mouse.move(box.x + box.width / 2, box.y + 10);
  await page.mouse.down();
  await page.mouse.up();
  await page.waitForFunction(() => window.__FAKE__.calls.some((c) => c.name === "plugin:window|start_dragging"));
});

test("the drag strip covers no page header: titles, back buttons and header actions lie below it", async (ctx) => {
  const context = await ctx.newContext({ viewport: { width: 800, height: 600 } });
  for (const route of ["/chats", "/business-settings", "/settings", "/shortcuts", "/dev-space", "/chats/view/abc"]) {
    const page = await ctx.open(route, { context, sql: true });
    await page.locator("main header h1").waitFor();
    const r = await page.evaluate(() => {
      const strip = document.querySelector('[data-testid="drag-region"]').getBoundingClientRect();
      const parts = [...document.querySelectorAll("main header :is(h1, p, button, a, input, [role=button])")];
      const covered = parts.filter((el) => el.getBoundingClientRect().top < strip.bottom).map((el) => `${el.tagName} ${el.textContent.trim().slice(0, 30)}`);
      const sidebar = document.querySelector('[data-testid="sidebar-header"]').getBoundingClientRect().top >= strip.bottom;
      // The page still ends inside the window.
      const scroll = document.querySelector('[data-testid="page-scroll"]');
      return { covered, sidebar, scrollBottom: scroll ? scroll.getBoundingClientRect().bottom : 0, height: innerHeight };
    });
    assert.deepEqual(r.covered, [], route);
    assert.equal(r.sidebar, true, route);
    assert.ok(r.scrollBottom <= r.height, `${route}: the page ends at ${r.scrollBottom} of ${r.height}`);
    await page.close();
  }
});

test("shortcuts another program holds: a notice names the keys and why, over every page, until dismissed", async (ctx) => {
  const page = await ctx.open("/shortcuts");
  await page.getByRole("switch", { name: "Screenshot" }).waitFor();
  await page.evaluate(() => {
    // As the back end words it: the key, then why.
    const taken = (key) => [key, `cannot register ${key}: the key combination is taken by another application`];
    window.__FAKE__.on("update_shortcuts", (_, host) => {
      host.emit("shortcut-registration-error", [
        ["move_window_up", ...taken("ctrl+up")],
        ["move_window_down", ...taken("ctrl+down")],
        ["screenshot", ...taken("ctrl+shift+s")],
      ]);
      throw new Error("Some shortcuts could not be registered");
    });
  });
  await page.getByRole("switch", { name: "Voice Input" }).click();
  const notice = page.getByTestId("shortcut-failure-notice");
  await notice.waitFor();
  assert.equal(await notice.getAttribute("role"), "alert");
  const text = await notice.innerText();
  assert.match(text, /Some shortcuts could not be registered/);
  assert.match(text, /The key combination is taken by another application:\s+Move Window \(Ctrl \+ Up, Ctrl \+ Down\)\s+Screenshot \(Ctrl \+ Shift \+ S\)/);
  // It stays while the user goes on to other pages.
  await page.getByRole("button", { name: "Call session" }).click();
  await page.locator('[data-view="CallsPage"]').waitFor();
  await notice.waitFor();
  await notice.getByRole("button", { name: "Dismiss" }).click();
  await notice.waitFor({ state: "detached" });
});

test("a render error in a page shows the reload card, and Reload restores the route", async (ctx) => {
  const page = await ctx.open("/settings", { testHooks: { renderError: "SettingsPage" } });
  await page.getByText("Oops!").waitFor();
  await page.getByText("Something unexpected happened").waitFor();
  assert.equal(await page.getByRole("complementary", { name: "Sidebar" }).count(), 0);
  await page.getByRole("button", { name: "Reload" }).click();
  await page.locator('[data-view="SettingsPage"]').waitFor();
  assert.equal(await page.evaluate(() => location.pathname), "/settings");
});

test("dashboard page shows usage from get_activity, and an empty record on failure", async (ctx) => {
  let page = await ctx.open("/dashboard", {
    answers: { get_activity: { value: { success: true, data: [{ date: "2024-01-01", requests: 3 }, { date: "2024-01-02", requests: 4 }], total_tokens_used: 1234 } } },
  });
  await page.getByTestId("usage-requests").waitFor();
  assert.equal(await page.getByTestId("usage-requests").innerText(), "7");
  assert.equal(await page.getByTestId("usage-tokens").innerText(), "1.2K");
  // The chart library arrives with the card and draws the requests line.
  await page.locator('[data-testid="usage-chart"] .recharts-line path').waitFor();
  page = await ctx.open("/dashboard", { answers: { get_activity: { error: "Machine identifier unavailable" } } });
  await page.getByRole("button", { name: "Refresh usage" }).and(page.locator(":enabled")).waitFor();
  assert.equal(await page.getByTestId("usage-requests").innerText(), "0");
  assert.equal(await page.getByTestId("usage-tokens").innerText(), "0");
});
