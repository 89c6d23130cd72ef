import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { ask, followWindowHeight, panelShown, settledHeight } from "./bar.mjs";

const LONG = "Failed to connect to the audio transcription service: the upstream server did not answer in time";

// Boxes of the live-call row's parts, in CSS pixels.
function rowBoxes() {
  const box = (s) => {
    const e = document.querySelector(s);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return { left: r.left, right: r.right, width: r.width };
  };
  const chip = document.querySelector("[data-status-chip]");
  return {
    row: box("[data-live-call-row]"),
    wave: box("[data-live-call-row] canvas"),
    chip: box("[data-status-chip]"),
    text: chip ? chip.innerText.trim() : null,
    tooltip: chip ? chip.getAttribute("data-original-title") || chip.getAttribute("title") : null,
    cut: chip ? [...chip.querySelectorAll("span")].some((s) => s.scrollWidth > s.clientWidth) : null,
  };
}

test("the live-call row puts its status text beside the waveform, a long error cut short with the whole text as tooltip", async (ctx) => {
  const page = await ctx.open("/", { label: "main", storage: { Halvora_api_enabled: "true" }, viewport: { width: 640, height: 400 } });
  await page.locator("[data-live-call-button]").click();
  await page.locator("[data-live-call-row]").waitFor();
  // The chat row fades out before it leaves the bar; the call's row takes its room after.
  await page.waitForFunction(() => document.querySelector("[data-chat-row]")?.getAttribute("data-chat-row") === "hidden");
  await page.waitForFunction(() => document.querySelector("[data-status-chip]")?.innerText.includes("Listening..."));
  let b = await page.evaluate(rowBoxes);
  assert.ok(b.wave.right <= b.chip.left + 0.5, JSON.stringify(b));

  await page.evaluate((m) => window.__FAKE__.emit("audio-encoding-error", m), LONG);
  await page.waitForFunction(() => document.querySelector("[data-status-chip]")?.innerText.includes("Failed to process audio"));
  // The canvas follows its box on the next frames.
  await page.waitForFunction(() => {
    const w = document.querySelector("[data-live-call-row] canvas").getBoundingClientRect();
    const c = document.querySelector("[data-status-chip]").getBoundingClientRect();
    return w.right <= c.left + 0.5;
  });
  b = await page.evaluate(rowBoxes);
  assert.ok(b.chip.right <= b.row.right + 0.5, JSON.stringify(b));
  assert.ok(b.wave.width > 100, JSON.stringify(b));
  assert.equal(b.cut, true, JSON.stringify(b));
  assert.equal(b.tooltip, `Failed to process audio: ${LONG}`);
  assert.equal(await page.locator("[data-live-call-button]").innerText(), "Pause Call");
});

test("after a failed start the call button offers to start again", async (ctx) => {
  const page = await ctx.open("/", {
    label: "main",
    storage: { Halvora_api_enabled: "true" },
    answers: { start_system_audio_capture: { error: "Failed to connect to the audio server: Connection refused" } },
  });
  await page.locator("[data-live-call-button]").click();
  await page.locator("[data-live-call-error]").waitFor();
  assert.equal((await page.locator("[data-live-call-button]").innerText()).trim(), "Start Call");
  assert.match(await page.locator("[data-live-call-error]").innerText(), /Failed to connect to the audio server: Connection refused/);
});

const WAV = "UklGRiQAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQAAAAA=";

// One utterance of a running call, transcribed as `said` and answered by the fake hosted service.
async function utterance(page, said, answer) {
  await page.evaluate((t) => window.__FAKE__.on("transcribe_audio", { value: { success: true, transcription: t, error: null } }), said);
  await page.evaluate((wav) => window.__FAKE__.emit("speech-detected", wav), WAV);
  // The answer's stream; a memory extraction after the previous answer (it runs first) finds nothing.
  await page.waitForFunction((t) => {
    for (const s of window.__FAKE__.hostedStreams)
      if (!s.settled && s.args.userMessage.startsWith("Read this conversation and extract")) {
        s.push("[]");
        s.complete();
      }
    return window.__FAKE__.hostedStreams.some((s) => !s.settled && s.args.userMessage === t);
  }, said);
  await page.evaluate(
    ([t, a]) => {
      const s = window.__FAKE__.hostedStreams.find((x) => !x.settled && x.args.userMessage === t);
      s.push(a);
      s.complete();
    },
    [said, answer],
  );
}

// Starts a call and has one utterance answered by the fake hosted service.
async function answeredUtterance(page, said, answer) {
  await page.locator("[data-live-call-button]").click();
  await page.locator("[data-live-call-row]").waitFor();
  await utterance(page, said, answer);
  await page.locator("[data-ai-response-text]").waitFor({ state: "attached" });
}

test("the answer view's switch and Ctrl+K turn between the conversation and the answer alone", async (ctx) => {
  const page = await ctx.open("/", { label: "main", storage: { Halvora_api_enabled: "true" } });
  await answeredUtterance(page, "Too pricey for us", JSON.stringify({ response: "Ask what they budgeted." }));
  const view = page.locator('[data-view="LiveCallAnswer"]');
  const title = async () => (await view.locator("[data-answer-view-title]").innerText()).trim();
  const toggle = view.getByRole("switch", { name: "Toggle view" });
  // The conversation view comes first.
  assert.equal(await title(), "Conversation");
  assert.equal(await toggle.getAttribute("aria-checked"), "true");
  assert.equal(await view.locator("[data-prospect]").count(), 1);

  await toggle.click();
  await page.locator("[data-answer-view-title]", { hasText: "AI Response" }).waitFor();
  assert.equal(await toggle.getAttribute("aria-checked"), "false");
  assert.match(await view.innerText(), /Prospect:\s*Too pricey for us/);
  assert.equal(await view.locator("[data-prospect]").count(), 0);
  assert.equal((await view.locator("[data-ai-response-text]").innerText()).trim(), "Ask what they budgeted.");

  await page.keyboard.press("Control+k");
  await page.locator("[data-answer-view-title]", { hasText: "Conversation" }).waitFor();
  assert.equal(await toggle.getAttribute("aria-checked"), "true");
  await page.keyboard.press("Control+k");
  await page.locator("[data-answer-view-title]", { hasText: "AI Response" }).waitFor();
});

// The sound server went away mid-call: the call ends there, and its panel says why until the next
// start, also when the panel had been put away meanwhile (a "shown" of the bar while it is shown).
// A chat answer kept through the call stays away meanwhile: the two panels would cover each other.
test("a capture lost mid-call shows its reason in the call's panel, brought back if it was put away", async (ctx) => {
  const reason = "System audio capture failed: Connection terminated";
  for (const chatAnswer of [null, "Start with their goals."]) {
    const page = await ctx.open("/", { label: "main", sql: true, storage: { Halvora_api_enabled: "true" } });
    if (chatAnswer) await ask(page, "How do I open?", chatAnswer);
    const card = page.locator('[data-view="LiveCallPanel"] [data-live-call-error]');
    for (const putAway of [false, true]) {
      const when = `chat answer: ${chatAnswer}, put away: ${putAway}`;
      await page.locator("[data-live-call-button]").click();
      await page.locator("[data-live-call-button]", { hasText: "Pause Call" }).waitFor();
      await page.locator('[data-view="LiveCallPanel"]').waitFor();
      if (putAway) {
        await page.evaluate(() => window.__FAKE__.emit("toggle-window-visibility", true));
        await page.waitForFunction(() => !document.querySelector('[data-view="LiveCallPanel"]').checkVisibility());
      }
      await page.evaluate((message) => window.__FAKE__.emit("audio-capture-error", { message }), reason);
      await page.locator("[data-live-call-button]", { hasText: "Start Call" }).waitFor();
      await page.locator('[data-chat-row="shown"]').waitFor();
      await card.waitFor({ state: "attached" });
      await page.waitForFunction(() => document.querySelector('[data-view="LiveCallPanel"]').checkVisibility()).catch(() => {});
      assert.equal(await panelShown(page, "LiveCallPanel"), true, when);
      assert.equal(await card.isVisible(), true, when);
      assert.match(await card.innerText(), new RegExp(reason));
      assert.equal(await panelShown(page, "AnswerPanel"), false, when);
    }
    // The next start clears it; the chat's answer comes back when that call ends.
    await page.locator("[data-live-call-button]").click();
    await page.locator("[data-live-call-button]", { hasText: "Pause Call" }).waitFor();
    await card.waitFor({ state: "detached" });
    assert.equal(await panelShown(page, "AnswerPanel"), false);
    await page.locator("[data-live-call-button]").click();
    await page.locator("[data-live-call-button]", { hasText: "Start Call" }).waitFor();
    if (chatAnswer) await page.locator('[data-view="AnswerPanel"] [data-answer]', { hasText: chatAnswer }).waitFor();
    else await page.locator('[data-view="LiveCallPanel"]').waitFor({ state: "detached" });
  }
});

// The sound server went away mid-call and came back: one Start Call (a click, which also lands
// outside the panel showing the error) and the next utterances show as in a first call, in the
// call's panel in the grown window; a chat answer kept through the calls comes back after them.
// A start the server refused while it was still away shows its error in that window too.
const REFUSED = "Failed to connect to the audio server: Connection refused";
test("a call started after a lost capture shows its transcripts and answers in its panel in the grown window", async (ctx) => {
  const cases = [
    { chatAnswer: null, refusedFirst: false },
    { chatAnswer: "Start with their goals.", refusedFirst: false },
    { chatAnswer: null, refusedFirst: true },
  ];
  for (const { chatAnswer, refusedFirst } of cases) {
    const page = await ctx.open("/", { label: "main", sql: true, storage: { Halvora_api_enabled: "true" }, viewport: { width: 600, height: 54 } });
    await followWindowHeight(page);
    if (chatAnswer) await ask(page, "How do I open?", chatAnswer);
    await answeredUtterance(page, "Too pricey for us", JSON.stringify({ response: "Ask what they budgeted." }));
    await page.evaluate(() => window.__FAKE__.loseSoundServer());
    await page.locator("[data-live-call-button]", { hasText: "Start Call" }).waitFor();
    await page.locator("[data-live-call-error]").waitFor();
    assert.equal(await settledHeight(page), 600);

    if (refusedFirst) {
      await page.evaluate((error) => window.__FAKE__.on("start_system_audio_capture", { error }), REFUSED);
      await page.locator("[data-live-call-button]").click();
      await page.locator("[data-live-call-error]", { hasText: REFUSED }).waitFor({ state: "attached" });
      assert.equal(await settledHeight(page), 600);
      assert.equal(await page.locator("[data-live-call-error]").isVisible(), true);
      assert.equal((await page.locator("[data-live-call-button]").innerText()).trim(), "Start Call");
      // The server is back.
      await page.evaluate(() =>
        window.__FAKE__.on("start_system_audio_capture", (_args, fake) => {
          fake.capturing = true;
          fake.emit("capture-started", 48000);
          return null;
        }),
      );
    }
    await page.locator("[data-live-call-button]").click();
    await page.locator("[data-live-call-button]", { hasText: "Pause Call" }).waitFor();
    for (const [said, answer] of [["Is there a setup fee?", "Say setup is free this quarter."], ["Who else uses it?", "Name two customers in their field."]]) {
      const when = `chat answer: ${chatAnswer}, refused first: ${refusedFirst}, said: ${said}`;
      await utterance(page, said, JSON.stringify({ response: answer }));
      await page.locator("[data-ai-response-text]", { hasText: answer }).waitFor({ state: "attached" });
      assert.equal(await settledHeight(page), 600, when);
      const panel = await page.evaluate(() => {
        const p = document.querySelector('[data-view="LiveCallPanel"]');
        const a = p?.querySelector("[data-ai-response-text]");
        return { shown: !!a?.checkVisibility(), bottom: p?.getBoundingClientRect().bottom, prospect: p?.querySelector("[data-prospect]")?.innerText };
      });
      assert.equal(panel.shown, true, `${when}: ${JSON.stringify(panel)}`);
      assert.ok(panel.bottom <= 600, `${when}: ${JSON.stringify(panel)}`);
      assert.match(panel.prospect, new RegExp(said.replace("?", "\\?")), when);
      assert.equal(await panelShown(page, "AnswerPanel"), false, when);
    }
    await page.locator("[data-live-call-button]").click();
    await page.locator("[data-live-call-button]", { hasText: "Start Call" }).waitFor();
    if (chatAnswer) {
      await page.locator('[data-view="AnswerPanel"] [data-answer]', { hasText: chatAnswer }).waitFor();
      assert.equal(await settledHeight(page), 600);
    } else {
      await page.locator('[data-view="LiveCallPanel"]').waitFor({ state: "detached" });
      assert.equal(await settledHeight(page), 54);
    }
  }
});
