import assert from "node:assert/strict";
import { test } from "./harness.mjs";

const DB = "sqlite:Halvora.db";

async function seededContext(ctx, statements, options = {}) {
  const context = await ctx.newContext(options);
  const { fake } = await ctx.withSql(context);
  await fake.handle("load", { db: DB });
  for (const [query, values] of statements) await fake.handle("execute", { db: DB, query, values });
  return { context, fake };
}

test("new call: the product picker shows its placeholder until a choice, and None stores no product", async (ctx) => {
  const { context, fake } = await seededContext(ctx, [
    ["INSERT INTO products (id, name, tagline, is_default) VALUES (?, ?, ?, 1)", ["prod_1_aaaaaaa", "Pro", "Close faster"]],
  ]);
  const page = await ctx.open("/chats", { context });
  await page.getByRole("button", { name: "Start New Call" }).click();
  const dialog = page.getByTestId("new-call-dialog");
  const picker = dialog.getByRole("combobox", { name: "Product (Optional)" });
  await picker.waitFor();
  assert.equal((await picker.innerText()).trim(), "Select a product for this call");

  await picker.click();
  await page.getByRole("option", { name: "None (use default product)" }).click();
  assert.equal((await picker.innerText()).trim(), "None (use default product)");
  await picker.click();
  await page.getByRole("option", { name: /Pro/ }).click();
  assert.match(await picker.innerText(), /^Pro/);
  await picker.click();
  await page.getByRole("option", { name: "None (use default product)" }).click();

  await dialog.getByLabel("Session Title *").fill("  Demo  ");
  await dialog.getByRole("button", { name: "Create Session" }).click();
  await page.waitForURL(/\/chats\/view\/conv_\d+_[0-9a-z]{7}$/);
  const rows = await fake.handle("select", { db: DB, query: "SELECT title, product_id, language FROM conversations WHERE id LIKE 'conv_%'", values: [] });
  assert.deepEqual(rows, [{ title: "Demo", product_id: null, language: "en" }]);
  assert.deepEqual(page.errors, []);
});

test("sales companion: date badges and times read 'Mon, Dec 14' and '09:05 PM' whatever the system locale", async (ctx) => {
  const monday = Date.UTC(2026, 11, 14, 21, 5, 0);
  const tuesday = Date.UTC(2026, 11, 15, 9, 5, 7);
  const insert = "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, 'ai_employee', ?, ?, ?)";
  const { context } = await seededContext(
    ctx,
    [
      [insert, [`msg_${monday}_user`, "user", "Plan my day", monday]],
      [insert, [`msg_${monday + 1}_assistant`, "assistant", "Here is a plan", monday + 1]],
      [insert, [`msg_${tuesday}_user`, "user", "And today?", tuesday]],
    ],
    { locale: "de-DE", timezoneId: "UTC" },
  );
  const page = await ctx.open("/ai-employee", { context });
  await page.getByText("And today?").waitFor();
  const badges = await page.locator("[data-day-badge]").allInnerTexts();
  assert.deepEqual(badges, ["Mon, Dec 14", "Tue, Dec 15"]);
  const times = await page.locator("[data-message-time]").allInnerTexts();
  assert.deepEqual(times, ["09:05 PM", "09:05 PM", "09:05 AM"]);
  assert.deepEqual(page.errors, []);
});

test("transcript: Delete asks first; Cancel keeps the conversation, Delete removes it and goes back to the list", async (ctx) => {
  const now = Date.now();
  const { context, fake } = await seededContext(ctx, [
    ["INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, ?, ?)", ["conv_1", "Pricing call", now, now]],
    ["INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)", ["msg_1", "conv_1", "user", "Too expensive", now]],
  ]);
  const page = await ctx.open("/chats", { context });
  await page.getByTestId("call-card").click();
  await page.locator('[data-view="CallTranscriptPage"][data-loaded="true"]').waitFor();

  const header = page.locator('[data-view="CallTranscriptPage"]');
  await header.getByRole("button", { name: "Delete" }).click();
  const confirm = page.getByRole("alertdialog", { name: "Delete Conversation" });
  await confirm.getByText("Are you sure you want to delete this conversation? This action cannot be undone.").waitFor();
  await confirm.getByRole("button", { name: "Cancel" }).click();
  await confirm.waitFor({ state: "detached" });
  const count = async () => (await fake.handle("select", { db: DB, query: "SELECT COUNT(*) AS n FROM conversations WHERE id = 'conv_1'", values: [] }))[0].n;
  assert.equal(await count(), 1);

  await header.getByRole("button", { name: "Delete" }).click();
  await page.getByTestId("delete-confirm").getByRole("button", { name: "Delete" }).click();
  await page.locator('[data-view="CallsPage"]').waitFor();
  assert.equal(new URL(page.url()).pathname, "/chats");
  assert.equal(await count(), 0);
  assert.deepEqual(page.errors, []);
});

test("call list: calls kept by an older version are in the list the dashboard opens with, and the move says how many came over", async (ctx) => {
  const legacy = [
    { id: "sysaudio_conv_1_old", title: "Call with Acme", createdAt: 1000, updatedAt: 3000, messages: [
      { id: "msg_2000_user", role: "user", content: "What does it cost?", timestamp: 2000 },
      { id: "msg_3000_assistant", role: "assistant", content: "It depends.", timestamp: 3000 },
    ] },
    { id: "conv_2_old", title: "Follow-up", createdAt: 4000, updatedAt: 4000, messages: [] },
  ];
  const { context, fake } = await seededContext(ctx, []);
  const logged = [];
  context.on("console", (m) => logged.push(m.text()));
  const page = await ctx.open("/chats", { context, storage: { chat_history: JSON.stringify(legacy) } });
  await page.locator('[data-view="CallsPage"][data-loading="false"]').waitFor();
  // The first list is the one shown: no leaving the page and coming back.
  const cards = page.getByTestId("call-card");
  assert.deepEqual(await cards.evaluateAll((els) => els.map((e) => e.getAttribute("data-id"))), ["conv_2_old", "sysaudio_conv_1_old"]);
  assert.match(await cards.first().innerText(), /Follow-up/);
  assert.equal(await page.getByText("No call sessions found").count(), 0);
  const moved = await fake.handle("select", { db: DB, query: "SELECT id, message_count FROM conversations WHERE id LIKE '%_old' ORDER BY id", values: [] });
  assert.deepEqual(moved, [{ id: "conv_2_old", message_count: 0 }, { id: "sysaudio_conv_1_old", message_count: 2 }]);
  assert.equal(await page.evaluate(() => localStorage.getItem("chat_history")), null);
  assert.ok(logged.includes("Successfully migrated 2 conversations to SQLite"), logged.join("\n"));
  assert.deepEqual(page.errors, []);
});
