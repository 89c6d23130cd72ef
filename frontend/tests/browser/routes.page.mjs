import assert from "node:assert/strict";
import { test } from "./harness.mjs";

const dashboardRoutes = [
  ["/dashboard", null],
  ["/chats", "CallsPage"],
  ["/system-prompts", "SystemPromptsPage"],
  ["/chats/view/abc", "CallTranscriptPage"],
  ["/calls/view/abc", "CallTranscriptPage"],
  ["/shortcuts", "ShortcutsPage"],
  ["/screenshot", "ScreenshotPage"],
  ["/business-settings", "BusinessSettingsPage"],
  ["/settings", "SettingsPage"],
  ["/audio", "AudioSettingsPage"],
  ["/responses", "ResponseSettingsPage"],
  ["/playbook", "PlaybookPage"],
  ["/dev-space", "DevSpacePage"],
  ["/ai-employee", "SalesCompanionPage"],
];

test("every dashboard route mounts its view inside the shell", async (ctx) => {
  const ctxt = await ctx.newContext();
  for (const [route, name] of dashboardRoutes) {
    const page = await ctx.open(route, { context: ctxt });
    await page.getByRole("complementary", { name: "Sidebar" }).waitFor();
    if (name) {
      await page.locator(`[data-view="${name}"]`).waitFor();
    } else {
      await page.getByRole("heading", { name: "Dashboard" }).waitFor();
    }
    assert.deepEqual(page.errors, [], route);
    await page.close();
  }
});

test("both transcript paths show the transcript of the conversation", async (ctx) => {
  for (const route of ["/chats/view/abc", "/calls/view/abc"]) {
    const page = await ctx.open(route);
    const el = page.locator('[data-view="CallTranscriptPage"]');
    await el.waitFor();
    assert.equal(await el.getAttribute("data-conversation"), "abc");
  }
});

test("window main on / shows the overlay bar without the shell", async (ctx) => {
  const page = await ctx.open("/", { label: "main" });
  await page.locator('[data-view="OverlayBar"]').waitFor();
  assert.equal(await page.getByRole("complementary", { name: "Sidebar" }).count(), 0);
});

test("selection windows mount the selection view with their monitor index", async (ctx) => {
  for (const [label, monitor] of [
    ["capture-overlay-1", "1"],
    ["capture-overlay-x", "0"],
    ["capture-overlay-", "0"],
  ]) {
    const page = await ctx.open("/", { label });
    const el = page.locator('[data-view="SelectionOverlay"]');
    await el.waitFor({ state: "attached" });
    assert.equal(await el.getAttribute("data-monitor"), monitor, label);
    // No theme, store or router in a selection window: no settings are read or written; it only
    // takes the keys its window held while it started.
    const calls = await page.evaluate(() => window.__FAKE__.calls.map((c) => c.name));
    assert.deepEqual(calls, ["page_takes_keys"], label);
    assert.equal(await page.evaluate(() => document.documentElement.classList.length), 0);
  }
});

test("an unknown path shows an empty window", async (ctx) => {
  const page = await ctx.open("/nowhere");
  // The stores have mounted once the first-run flag is written: the router has rendered by then.
  await page.waitForFunction(() => localStorage.getItem("autostart_initialized") === "true");
  assert.equal(await page.locator("#root").innerText(), "");
  assert.deepEqual(page.errors, []);
});

test("body is transparent over every style sheet", async (ctx) => {
  const page = await ctx.open("/", { label: "main" });
  await page.locator('[data-view="OverlayBar"]').waitFor();
  const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(bg, "rgba(0, 0, 0, 0)");
});
