import assert from "node:assert/strict";
import { test } from "./harness.mjs";

// The overlay bar with the hosted service on: each answer is streamed by the test through the fake host.
const open = (ctx) => ctx.open("/", { label: "main", sql: true, storage: { Halvora_api_enabled: "true" } });

async function ask(page, question, answer) {
  const input = page.locator("[data-chat-input]");
  await input.fill(question);
  await input.press("Enter");
  await page.waitForFunction((q) => window.__FAKE__.hostedStreams.some((s) => !s.settled && s.args.userMessage === q), question);
  await page.evaluate(
    ([q, a]) => {
      const s = window.__FAKE__.hostedStreams.find((x) => !x.settled && x.args.userMessage === q);
      s.push(a);
      s.complete();
    },
    [question, answer],
  );
  await page.locator('[data-view="AnswerPanel"] [data-answer]', { hasText: answer }).waitFor();
  await page.locator("[data-chat-input]:enabled").waitFor();
}

const panelShown = (page, view) =>
  page.evaluate((v) => {
    const el = document.querySelector(`[data-view="${v}"]`);
    return !!el && getComputedStyle(el).display !== "none";
  }, view);

test("a call puts the chat's answer panel away with its row, so Pause Call can be clicked, and brings it back after", async (ctx) => {
  const page = await open(ctx);
  await ask(page, "How do I open?", "Start with their goals.");
  // The system-audio shortcut starts the call while the answer is open (a click on the bar would close it).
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

test("an answer's first piece lands in the answer panel already open in the grown window", async (ctx) => {
  const page = await ctx.open("/", { label: "main", sql: true, storage: { Halvora_api_enabled: "true" }, viewport: { width: 600, height: 54 } });
  // The window takes each height as the program's does: in the order asked, a while after the ask.
  await page.exposeFunction("__setWindowHeight", (height) => page.setViewportSize({ width: 600, height }));
  await page.evaluate(() => {
    let resizes = Promise.resolve();
    window.__FAKE__.on("set_window_height", (a) => {
      resizes = resizes.then(() => window.__setWindowHeight(a.height));
      return resizes.then(() => null);
    });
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
