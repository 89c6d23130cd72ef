import assert from "node:assert/strict";
import { test } from "./harness.mjs";

// The dashboard window opens at 800 × 600.
const WINDOW = { width: 800, height: 600 };
const DB = "sqlite:Halvora.db";

async function seedCall(ctx, context) {
  const sql = await ctx.withSql(context);
  await sql.fake.handle("load", { db: DB });
  const now = Date.now();
  await sql.fake.handle("execute", {
    db: DB,
    query: "INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, ?, ?)",
    values: ["conv_1", "Pricing call with Acme Corp", now, now],
  });
  const messages = [
    ["user", "Your price is too high for our team"],
    ["assistant", "Ask what budget they planned for."],
  ];
  for (const [i, [role, content]] of messages.entries()) {
    await sql.fake.handle("execute", {
      db: DB,
      query: "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)",
      values: [`msg_${i}`, "conv_1", role, content, now + i],
    });
  }
}

/** Lines of text an element takes, by its height over its line height. */
function lines(page, selector) {
  return page.evaluate((s) => {
    const el = document.querySelector(s);
    return Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight));
  }, selector);
}

test("at 800 × 600 the transcript header keeps its title and counts on one line each, the actions beside or below", async (ctx) => {
  const context = await ctx.newContext({ viewport: WINDOW });
  await seedCall(ctx, context);
  const page = await ctx.open("/chats/view/conv_1", { context });
  await page.locator('[data-view="CallTranscriptPage"][data-loaded="true"]').waitFor();
  await page.getByText("2 entries · 1 prospect · 1 suggested replies").waitFor();
  assert.equal(await lines(page, "h1"), 1);
  assert.equal(await lines(page, "h1 + p"), 1);
  const r = await page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    const title = box(document.querySelector("h1").parentElement);
    const actions = box(document.querySelector('[data-testid="analytics-button"]').parentElement);
    return { overlap: !(actions.top >= title.bottom || actions.left >= title.right), right: actions.right, width: innerWidth };
  });
  assert.equal(r.overlap, false);
  assert.ok(r.right <= r.width, `actions end at ${r.right} of ${r.width}`);
});

test("in the dark theme the native selects of Business Setup are drawn dark with readable text", async (ctx) => {
  const page = await ctx.open("/business-settings", { viewport: WINDOW, storage: { theme: "dark" } });
  await page.getByLabel("Industry").waitFor();
  const r = await page.evaluate(() =>
    ["industry", "company_size"].map((id) => {
      const cs = getComputedStyle(document.getElementById(id));
      return { scheme: cs.colorScheme, color: cs.color };
    }),
  );
  const foreground = await page.evaluate(() => getComputedStyle(document.body).color);
  for (const s of r) {
    assert.equal(s.scheme, "dark");
    assert.equal(s.color, foreground);
  }
  // The light theme keeps light controls.
  await page.evaluate(() => localStorage.setItem("theme", "light"));
  await page.reload();
  await page.getByLabel("Industry").waitFor();
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("industry")).colorScheme), "light");
});

test("the sidebar keeps the window's full height while a dialog is open", async (ctx) => {
  const page = await ctx.open("/chats", { viewport: WINDOW, sql: true });
  await page.locator('[data-view="CallsPage"]').waitFor();
  await page.getByRole("button", { name: "New Call" }).click();
  await page.getByRole("dialog").waitFor();
  const r = await page.evaluate(() => ({
    sidebar: document.querySelector('aside[aria-label="Sidebar"]').getBoundingClientRect().height,
    body: document.body.getBoundingClientRect().height,
    window: innerHeight,
  }));
  assert.deepEqual(r, { sidebar: WINDOW.height, body: WINDOW.height, window: WINDOW.height });
});
