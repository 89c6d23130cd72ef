import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { ask, followWindowHeight, panelShown, settledHeight } from "./bar.mjs";

// The overlay bar with the hosted service on: each answer is streamed by the test through the fake host.
const open = (ctx) => ctx.open("/", { label: "main", sql: true, storage: { Halvora_api_enabled: "true" } });
const DB = "sqlite:Halvora.db";

test("a call puts the chat's answer panel away with its row, so Pause Call can be clicked, and brings it back after", async (ctx) => {
  const page = await open(ctx);
  await ask(page, "How do I open?", "Start with their goals.");
  // The system-audio shortcut starts the call while the answer is open.
  await page.evaluate(() => window.__FAKE__.emit("toggle-system-audio", null));
  await page.locator("[data-live-call-button]", { hasText: "Pause Call" }).waitFor();
  await page.locator('[data-view="AnswerPanel"]').waitFor({ state: "detached" });
  // Nothing lies over the call button: a click at its centre reaches it.
  const onTop = await page.evaluate(() => {
    const b = document.querySelector("[data-live-call-button]");
    const r = b.getBoundingClientRect();
    return b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
  });
  assert.equal(onTop, true);
  await page.locator("[data-live-call-button]").click();
  await page.locator("[data-live-call-button]", { hasText: "Start Call" }).waitFor();
  await page.locator('[data-view="AnswerPanel"] [data-answer]', { hasText: "Start with their goals." }).waitFor();
  await page.locator('[data-chat-row="shown"]').waitFor();
});

test("the hide shortcut puts every open panel away, the live-call panel too", async (ctx) => {
  const page = await open(ctx);
  await page.locator("[data-live-call-button]").click();
  await page.locator('[data-view="LiveCallPanel"]').waitFor();
  assert.equal(await panelShown(page, "LiveCallPanel"), true);
  await page.evaluate(() => window.__FAKE__.emit("toggle-window-visibility", false));
  await page.locator('[data-view="OverlayBar"][data-hidden="true"]').waitFor({ state: "attached" });
  assert.equal(await panelShown(page, "LiveCallPanel"), false);
});

test("an answer panel put away by the visibility shortcut comes back with the next question", async (ctx) => {
  const page = await open(ctx);
  await ask(page, "First?", "First answer.");
  // The first press of the shortcut says "shown" and puts the open panel away; the chat still holds its answer.
  await page.evaluate(() => window.__FAKE__.emit("toggle-window-visibility", true));
  assert.equal(await panelShown(page, "AnswerPanel"), false);
  await ask(page, "Second?", "Second answer.");
  assert.equal(await panelShown(page, "AnswerPanel"), true);
});

test("an answer streamed while the bar is hidden goes with the bar and is there, whole, when it returns", async (ctx) => {
  const page = await open(ctx);
  const input = page.locator("[data-chat-input]");
  await input.fill("What next?");
  await input.press("Enter");
  await page.waitForFunction(() => window.__FAKE__.hostedStreams.some((s) => !s.settled));
  await page.evaluate(() => window.__FAKE__.hostedStreams.find((s) => !s.settled).push("Ask about "));
  await page.locator('[data-view="AnswerPanel"] [data-answer]', { hasText: "Ask about" }).waitFor();
  await page.evaluate(() => window.__FAKE__.emit("toggle-window-visibility", false));
  await page.locator('[data-view="OverlayBar"][data-hidden="true"]').waitFor({ state: "attached" });
  assert.equal(await panelShown(page, "AnswerPanel"), false);
  // The rest streams in and ends while the bar is hidden; the panel stays off the screen.
  await page.evaluate(() => {
    const s = window.__FAKE__.hostedStreams.find((x) => !x.settled);
    s.push("their timeline.");
    s.complete();
  });
  await page.waitForFunction(() => window.__FAKE__.hostedStreams.every((s) => s.settled));
  await page.locator('[data-view="AnswerPanel"] [data-answer]', { hasText: "their timeline." }).waitFor({ state: "attached" });
  assert.equal(await panelShown(page, "AnswerPanel"), false);
  // A panel opened while hidden (the call's, by its shortcut) stays off the screen too.
  await page.evaluate(() => window.__FAKE__.emit("toggle-system-audio", null));
  await page.locator('[data-view="LiveCallPanel"]').waitFor({ state: "attached" });
  assert.equal(await panelShown(page, "LiveCallPanel"), false);
  const onScreen = await page.evaluate(() => [...document.querySelectorAll("[data-radix-popper-content-wrapper]")].filter((w) => w.getBoundingClientRect().height > 0).length);
  assert.equal(onScreen, 0);

  await page.evaluate(() => window.__FAKE__.emit("toggle-window-visibility", true));
  await page.locator('[data-view="OverlayBar"][data-hidden="false"]').waitFor();
  assert.equal(await panelShown(page, "LiveCallPanel"), true);
  await page.evaluate(() => window.__FAKE__.emit("toggle-system-audio", null));
  await page.locator('[data-view="LiveCallPanel"]').waitFor({ state: "detached" }).catch(() => {});
  await page.locator('[data-view="AnswerPanel"] [data-answer]', { hasText: "Ask about their timeline." }).waitFor();
  assert.equal(await panelShown(page, "AnswerPanel"), true);
});

test("a conversation opened from the dashboard just before the bar's page loaded is where the next question goes", async (ctx) => {
  const context = await ctx.newContext();
  const { fake } = await ctx.withSql(context);
  await fake.handle("load", { db: DB });
  const conv = "conv_1700000000000_opened000";
  await fake.handle("execute", { db: DB, query: "INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, ?, ?)", values: [conv, "Earlier chat", 1000, 1001] });
  for (const [id, role, content, at] of [
    ["msg_1000_user", "user", "Discount policy?", 1000],
    ["msg_1001_assistant", "assistant", "Ten percent.", 1001],
  ])
    await fake.handle("execute", { db: DB, query: "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)", values: [id, conv, role, content, at] });
  // The dashboard wrote the selection in this run, before the bar's page was there to hear it.
  const now = Date.now();
  const page = await ctx.open("/", {
    context,
    label: "main",
    startedAt: now - 60_000,
    storage: { Halvora_api_enabled: "true", "Halvora-conversation-selected": JSON.stringify({ id: conv, timestamp: now }) },
  });
  await page.locator('[aria-label="View Current Conversation"]').waitFor();
  await ask(page, "What next?", "Offer a pilot.");
  const messages = async () => fake.handle("select", { db: DB, query: "SELECT role, content FROM messages WHERE conversation_id = ? ORDER BY timestamp", values: [conv] });
  for (let i = 0; i < 100 && (await messages()).length < 4; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(
    (await messages()).map((m) => `${m.role}: ${m.content}`),
    ["user: Discount policy?", "assistant: Ten percent.", "user: What next?[FROM:SELLER]", "assistant: Offer a pilot."],
  );
  assert.deepEqual(await fake.handle("select", { db: DB, query: "SELECT id FROM conversations WHERE id <> 'ai_employee'", values: [] }), [{ id: conv }]);
});

test("a click on Start Call leaves the chat's answer to come back when the call ends", async (ctx) => {
  const page = await open(ctx);
  await ask(page, "How do I open?", "Start with their goals.");
  await page.locator("[data-live-call-button]").click();
  await page.locator("[data-live-call-button]", { hasText: "Pause Call" }).waitFor();
  await page.locator('[data-view="AnswerPanel"]').waitFor({ state: "detached" });
  await page.locator("[data-live-call-button]").click();
  await page.locator("[data-live-call-button]", { hasText: "Start Call" }).waitFor();
  await page.locator('[data-view="AnswerPanel"] [data-answer]', { hasText: "Start with their goals." }).waitFor();
  // A click on another control of the bar is still a click outside: it closes the panel.
  await page.getByRole("button", { name: "Open Dev Space" }).click();
  await page.locator('[data-view="AnswerPanel"]').waitFor({ state: "detached" });
});

// Ctrl+K during a call is the call's key: the chat's answer that comes back after the call still
// closes as before, by its close button and by a click outside.
test("Ctrl+K during a call leaves the chat's answer panel free to close after the call", async (ctx) => {
  const page = await open(ctx);
  const closers = [
    () => page.locator('[data-view="AnswerPanel"] [aria-label="Clear conversation"]').click(),
    () => page.getByRole("button", { name: "Open Dev Space" }).click(),
  ];
  for (const [i, close] of closers.entries()) {
    const answer = `Answer ${i}.`;
    await ask(page, `Question ${i}?`, answer);
    await page.locator("[data-live-call-button]").click();
    await page.locator("[data-live-call-button]", { hasText: "Pause Call" }).waitFor();
    await page.locator('[data-view="AnswerPanel"]').waitFor({ state: "detached" });
    await page.keyboard.press("Control+k");
    await page.locator("[data-live-call-button]").click();
    await page.locator("[data-live-call-button]", { hasText: "Start Call" }).waitFor();
    await page.locator('[data-view="AnswerPanel"] [data-answer]', { hasText: answer }).waitFor();
    await close();
    await page.locator('[data-view="AnswerPanel"]').waitFor({ state: "detached" });
  }
});

test("a call that cannot start shows its error alone; closing the error brings the chat's answer back", async (ctx) => {
  const page = await ctx.open("/", {
    label: "main",
    sql: true,
    storage: { Halvora_api_enabled: "true" },
    answers: { start_system_audio_capture: { error: "Failed to connect to the audio server: Connection refused" } },
  });
  await ask(page, "How do I open?", "Start with their goals.");
  // The text field takes the focus shortly after the answer; the user clicks after that.
  await page.waitForFunction(() => document.activeElement?.hasAttribute("data-chat-input"));
  await page.locator("[data-live-call-button]").click();
  await page.locator("[data-live-call-error]").waitFor();
  assert.equal(await panelShown(page, "AnswerPanel"), false);
  await page.locator('[data-view="LiveCallPanel"] [aria-label="Close"]').click();
  await page.locator('[data-view="AnswerPanel"] [data-answer]', { hasText: "Start with their goals." }).waitFor();
  assert.equal(await panelShown(page, "LiveCallPanel"), false);
});

test("an answer's first piece lands in the answer panel already open in the grown window", async (ctx) => {
  const page = await ctx.open("/", { label: "main", sql: true, storage: { Halvora_api_enabled: "true" }, viewport: { width: 600, height: 54 } });
  await followWindowHeight(page);
  await page.evaluate(() => {
    const bridge = window.__HALVORA__;
    const invoke = bridge.invoke;
    bridge.invoke = (name, args) => {
      if (name === "chat_stream_response") {
        const p = document.querySelector('[data-view="AnswerPanel"]');
        const r = p?.getBoundingClientRect();
        window.__whenAsked = { height: innerHeight, panel: p && { shown: getComputedStyle(p).display !== "none", height: r.height, bottom: r.bottom } };
      }
      return invoke.call(bridge, name, args);
    };
  });
  await ask(page, "How do I open?", "Start with their goals.");
  const whenAsked = await page.evaluate(() => window.__whenAsked);
  assert.equal(whenAsked.height, 600, JSON.stringify(whenAsked));
  assert.ok(whenAsked.panel?.shown && whenAsked.panel.height > 300 && whenAsked.panel.bottom <= 600, JSON.stringify(whenAsked));
});

// "Open in Overlay" on a bar already shown, during a call and with an answer kept open by Ctrl+K:
// the back end then only gives the bar the keyboard ("focus-text-input"), and the bar takes the
// conversation while the call's panel or the kept answer stays on show, and its input the keys.
test("a conversation opened in a shown bar leaves the call's panel and a kept answer on show", async (ctx) => {
  const cases = [
    { name: "during a call", panel: "LiveCallPanel", before: (page) => page.locator("[data-live-call-button]").click().then(() => page.locator('[data-view="LiveCallPanel"]').waitFor()) },
    {
      name: "with a kept answer",
      panel: "AnswerPanel",
      before: async (page) => {
        await ask(page, "How do I open?", "Start with their goals.");
        await page.keyboard.press("Control+k");
        await page.waitForFunction(() => document.activeElement?.hasAttribute("data-chat-input"));
      },
    },
  ];
  for (const { name, panel, before } of cases) {
    const context = await ctx.newContext();
    const { fake } = await ctx.withSql(context);
    await fake.handle("load", { db: DB });
    const conv = "conv_1700000000000_opened000";
    await fake.handle("execute", { db: DB, query: "INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, ?, ?)", values: [conv, "Earlier chat", 1000, 1001] });
    await fake.handle("execute", { db: DB, query: "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)", values: ["msg_1000_user", conv, "user", "Discount policy?", 1000] });
    const bar = await ctx.open("/", { context, label: "main", storage: { Halvora_api_enabled: "true" } });
    await before(bar);
    const loaded = bar.waitForEvent("console", { predicate: (m) => m.text().includes(`Loading conversation from storage: ${conv}`) });
    const dashboard = await ctx.open(`/calls/view/${conv}`, { context });
    await dashboard.exposeFunction("__backEndOpensTheShownBar", () => bar.evaluate(() => window.__FAKE__.emit("focus-text-input", {})));
    await dashboard.evaluate(() => window.__FAKE__.on("open_overlay", () => window.__backEndOpensTheShownBar().then(() => null)));
    await bar.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());

    await dashboard.getByRole("button", { name: "Open in Overlay" }).click();
    await dashboard.getByRole("button", { name: "Attached" }).waitFor();
    // The conversation reached the bar: the call loads it, or the chat offers its history.
    if (panel === "LiveCallPanel") await loaded;
    else await bar.locator('[aria-label="View Current Conversation"]').waitFor();
    await bar.waitForFunction(() => document.activeElement?.hasAttribute("data-chat-input") || document.querySelector('[data-chat-row="hidden"]'));
    assert.equal(await panelShown(bar, panel), true, name);
  }
});

// The panel was closed and its collapse is still on its way when the next question is asked: the
// viewport's old full height is no sign of a grown window. The question waits for the window to
// grow again, so the answer never lands in a panel the window then shrinks away from.
test("a question asked while the window's collapse is still on its way goes out once the window has grown again", async (ctx) => {
  const page = await ctx.open("/", { label: "main", sql: true, storage: { Halvora_api_enabled: "true" }, viewport: { width: 600, height: 54 } });
  await followWindowHeight(page);
  await ask(page, "First?", "First answer.");
  assert.equal(await settledHeight(page), 600);
  await page.evaluate(() => {
    // The window follows each ask in order; a collapse waits until the test lets it through.
    let release;
    const held = new Promise((r) => (release = r));
    window.__released = false;
    window.__releaseCollapse = () => {
      window.__released = true;
      release();
    };
    let resizes = Promise.resolve();
    window.__FAKE__.on("set_window_height", (a) => {
      resizes = resizes.then(() => (a.height === 54 ? held : undefined)).then(() => window.__setWindowHeight(a.height));
      return null;
    });
    window.__seen = [];
    addEventListener("resize", () => window.__seen.push(innerHeight));
    const bridge = window.__HALVORA__;
    const invoke = bridge.invoke;
    bridge.invoke = (name, args) => {
      if (name === "chat_stream_response") window.__asked = { released: window.__released, seen: [...window.__seen] };
      return invoke.call(bridge, name, args);
    };
  });
  await page.locator('[data-view="AnswerPanel"] [aria-label="Clear conversation"]').click();
  await page.locator('[data-view="AnswerPanel"]').waitFor({ state: "detached" });
  const input = page.locator("[data-chat-input]");
  await input.fill("Second?");
  await input.press("Enter");
  await page.waitForTimeout(300);
  await page.evaluate(() => window.__releaseCollapse());
  await page.waitForFunction(() => window.__FAKE__.hostedStreams.some((s) => !s.settled && s.args.userMessage === "Second?"));
  // Asked once the collapse has gone through and the window is grown again. (On a busy machine the
  // two resizes can reach the page as one, so the heights seen are not counted.)
  const asked = await page.evaluate(() => window.__asked);
  assert.equal(asked.released, true, "asked before the collapse went through");
  assert.equal(asked.seen.at(-1), 600, `heights seen: ${asked.seen}`);
});
