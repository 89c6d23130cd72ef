import assert from "node:assert/strict";
import { test } from "./harness.mjs";

// The full stylesheet's responses are held until `release` is called.
async function holdStylesheet(ctx) {
  const context = await ctx.newContext();
  let release;
  const released = new Promise((r) => (release = r));
  let asked;
  const requested = new Promise((r) => (asked = r));
  await context.route(/\/assets\/index-[^/]+\.css$/, async (route) => {
    asked();
    await released;
    await route.continue();
  });
  return { context, requested, release };
}

const bootFetched = (page) =>
  page.waitForFunction(() => performance.getEntriesByType("resource").some((e) => /\/assets\/boot-[^/]+\.js$/.test(e.name)));

// How the sidebar's elements look: what the frame must show as the live page will.
const sidebarLooks = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("#root nav, #root nav *")].map((el) => {
      const s = getComputedStyle(el);
      return [el.localName, s.display, s.width, s.height, s.padding, s.color, s.backgroundColor, s.fontSize].join(" ");
    }),
  );

test("the built document carries the frame's rules inline, no blocking sheet, and keeps its preload hints", async (ctx) => {
  const html = await (await fetch(ctx.origin + "/chats")).text();
  assert.match(html, /<style data-first-frame-styles>[^<]*\.flex\{/);
  assert.doesNotMatch(html, /rel="stylesheet"/);
  assert.match(html, /<link rel="preload" as="style" crossorigin href="\/assets\/index-[^"]+\.css" data-app-styles>/);
  assert.match(html, /rel="modulepreload"[^>]*href="\/assets\/boot-/);
});

test("the frame paints styled while the full sheet loads, and the app renders only once it has", async (ctx) => {
  const { context, requested, release } = await holdStylesheet(ctx);
  const opened = ctx.open("/chats", { context });
  opened.catch(() => release());
  await requested;
  const page = context.pages()[0];
  await page.locator("[data-first-frame]").waitFor();
  await bootFetched(page);
  // Past the frame's paint and the entry's unpainted-start timer, the app would have rendered.
  await page.waitForTimeout(400);
  assert.equal(await page.locator("[data-first-frame]").count(), 1);
  const inFrame = await sidebarLooks(page);
  assert.ok(inFrame.length > 3);
  release();
  await opened;
  assert.deepEqual(await sidebarLooks(page), inFrame);
  assert.deepEqual(page.errors, []);
});

test("routes without the frame show nothing until the full sheet has loaded", async (ctx) => {
  for (const [route, label] of [
    ["/settings", "dashboard"],
    ["/", "main"],
  ]) {
    const { context, requested, release } = await holdStylesheet(ctx);
    const opened = ctx.open(route, { context, label, sql: label === "main", storage: { Halvora_api_enabled: "true" } });
    opened.catch(() => release());
    await requested;
    const page = context.pages()[0];
    await bootFetched(page);
    await page.waitForTimeout(400);
    assert.equal(await page.evaluate(() => document.getElementById("root")?.childNodes.length), 0, route);
    release();
    await opened;
    await page.waitForFunction(() => (document.getElementById("root")?.childNodes.length ?? 0) > 0);
  }
});
