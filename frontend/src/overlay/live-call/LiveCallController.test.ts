import { describe, expect, it, vi } from "vitest";
import { ai, appState, ascending, liveCallTests, roles, WAV } from "../../../tests/unit/liveCallRig";
import type { Transcription } from "../../core/engines/stt";
import { MemoryStorageGroup } from "../../core/settings/storage";
import { AUTOSAVE_DEBOUNCE_MS } from "./autosave";
import { MESSAGES, TRANSCRIPTION_TIMEOUT_MS } from "./LiveCallController";

const host = liveCallTests();
const harness = host.harness;

describe("starting and stopping a call", () => {
  it.each([
    ["default", null],
    ["", null],
    ["ci_sink", "ci_sink"],
  ])("voice-activity mode stops any capture before starting on output %j", async (output, deviceId) => {
    const h = harness({ app: appState({ selectedAudioDevices: { input: { id: "", name: "" }, output: { id: output, name: "x" } } }) });
    await h.call.startCapture();
    const audio = host.fake.calls.filter((c) => c.name.includes("system_audio"));
    expect(audio.map((c) => c.name)).toEqual(["check_system_audio_access", "stop_system_audio_capture", "start_system_audio_capture"]);
    expect(audio[2].args).toEqual({ vadConfig: h.call.getState().vadConfig, deviceId });
    const s = h.call.getState();
    expect(s.capturing && s.isPopoverOpen).toBe(true);
    expect(s.conversation.id).toMatch(/^sysaudio_conv_\d+_[0-9a-z]{9}$/);
  });

  it("manual mode opens the panel and captures nothing until a recording starts", async () => {
    const storage = new MemoryStorageGroup(false).window();
    storage.setItem("vad_config", JSON.stringify({ enabled: false }));
    const h = harness({ storage });
    await h.call.startCapture();
    expect(host.fake.callsTo("start_system_audio_capture")).toEqual([]);
    expect(h.call.getState()).toMatchObject({ capturing: true, isContinuousMode: true, isPopoverOpen: true });
    await h.call.startContinuousRecording();
    expect(host.fake.callsTo("start_system_audio_capture")[0].vadConfig).toMatchObject({ enabled: false, hop_size: 1024 });
  });

  it("a refused access check asks for setup; a failed start shows its error and offers to start again", async () => {
    host.fake.on("check_system_audio_access", { value: false });
    const h = harness();
    await h.call.startCapture();
    expect(h.call.getState()).toMatchObject({ setupRequired: true, isPopoverOpen: true, capturing: false });
    host.fake.on("check_system_audio_access", { value: true }).on("start_system_audio_capture", { error: "Invalid sample rate: 192000. Expected 8000-96000 Hz" });
    await h.call.startCapture();
    expect(h.call.getState()).toMatchObject({
      setupRequired: false,
      capturing: false,
      isContinuousMode: false,
      isPopoverOpen: true,
      error: "Invalid sample rate: 192000. Expected 8000-96000 Hz",
    });
    // Utterances of a capture that never started are not the call's: they are dropped as they come.
    await vi.waitFor(() => expect(host.fake.listenerCount("speech-detected")).toBeGreaterThan(0));
    host.fake.emit("speech-detected", WAV);
    expect(h.transcripts).toEqual([]);
    expect(h.call.getState().isProcessing).toBe(false);
  });

  it("a stored system_audio_context that is not JSON is logged under its own text and leaves the defaults", () => {
    const storage = new MemoryStorageGroup(false).window();
    storage.setItem("system_audio_context", "{nope");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(harness({ storage }).call.getState()).toMatchObject({ useSystemPrompt: true, contextContent: "" });
    expect(warn).toHaveBeenCalledWith("Failed to load system audio context:", expect.any(SyntaxError));
  });

  it("a stored vad_config that is not JSON leaves the defaults", () => {
    const storage = new MemoryStorageGroup(false).window();
    storage.setItem("vad_config", "{nope");
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(harness({ storage }).call.getState().vadConfig.enabled).toBe(true);
  });

  it("the capture's sample rate comes from capture-started", async () => {
    const h = harness();
    await h.started();
    expect(h.call.getState().sampleRate).toBe(48000);
  });
});

describe("utterances", () => {
  it("transcribes, answers, stores the utterance at once and the pair oldest first 500 ms later", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const h = harness();
    await h.call.startCapture();
    host.fake.emit("speech-detected", WAV);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.call.getState().isProcessing).toBe(true);
    h.transcripts[0]({ ok: true, text: "What does it cost?" });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.requests[0]).toMatchObject({ userMessage: "What does it cost?", history: [], imagesBase64: [] });
    h.gated[0].piece('{"response": "It is ');
    h.gated[0].piece('$10.", "signals": {}}');
    h.gated[0].end();
    await vi.advanceTimersByTimeAsync(0);
    const s = h.call.getState();
    expect(s.lastTranscription).toBe("What does it cost?");
    expect(s.lastAIResponse).toBe('{"response": "It is $10.", "signals": {}}');
    expect(roles(s.conversation)).toEqual([["user", "What does it cost?"], ["assistant", "It is $10."]]);
    expect(s.isAIProcessing || s.isProcessing).toBe(false);
    expect(h.saved.map(roles)).toEqual([[["user", "What does it cost?"]]]);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DEBOUNCE_MS);
    expect(h.saved).toHaveLength(2);
    expect(h.saved[1]).toMatchObject({ id: s.conversation.id, title: "What does it cost?" });
    expect(roles(h.saved[1])).toEqual(roles(s.conversation));
    expect(h.services.extractMemories).toHaveBeenCalledWith(
      [{ role: "user", content: "What does it cost?" }, { role: "assistant", content: "It is $10." }],
      s.conversation.id,
      ai,
      { provider: "p1", variables: {} },
    );
  });

  it("a newer utterance aborts the running answer but keeps the earlier words, in time order", async () => {
    const h = harness();
    await h.started();
    await h.utterance("First question");
    h.gated[0].piece("Half an ans");
    await vi.waitFor(() => expect(h.call.getState().lastAIResponse).toBe("Half an ans"));
    await h.utterance("Second question");
    expect(h.requests[0].signal?.aborted).toBe(true);
    expect(h.requests[1].history).toEqual([{ role: "user", content: "First question" }]);
    h.gated[0].piece("wer");
    h.gated[0].end();
    h.gated[1].piece("Reply two");
    h.gated[1].end();
    await vi.waitFor(() => expect(h.call.getState()).toMatchObject({ lastAIResponse: "Reply two", isAIProcessing: false }));
    const s = h.call.getState();
    expect(s.lastAIResponse).toBe("Reply two");
    expect(roles(s.conversation)).toEqual([["user", "First question"], ["user", "Second question"], ["assistant", "Reply two"]]);
    expect(ascending(s.conversation)).toBe(true);
  });

  it.each<[string, Transcription | "timeout", string]>([
    ["a failed transcription", { ok: false, message: "Quenby STT Error: 502" }, "Quenby STT Error: 502"],
    ["a failure without text", { ok: false, message: "" }, MESSAGES.transcriptionFailed],
    ["an empty transcript", { ok: true, text: "  \n" }, MESSAGES.emptyTranscription],
    ["a transcription over 30 s", "timeout", MESSAGES.transcriptionTimeout],
  ])("%s is shown and never recorded or answered", async (_name, result, error) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness();
    await h.call.startCapture();
    host.fake.emit("speech-detected", WAV);
    await vi.advanceTimersByTimeAsync(0);
    if (result === "timeout") await vi.advanceTimersByTimeAsync(TRANSCRIPTION_TIMEOUT_MS);
    else h.transcripts[0](result);
    await vi.advanceTimersByTimeAsync(0);
    if (result === "timeout") {
      h.transcripts[0]({ ok: true, text: "late words" });
      await vi.advanceTimersByTimeAsync(0);
    }
    const s = h.call.getState();
    expect(s).toMatchObject({ error, isProcessing: false, isPopoverOpen: true, lastTranscription: "" });
    expect(s.conversation.messages).toEqual([]);
    expect(h.requests).toEqual([]);
    // The request given up on is ended; one that answered is left alone.
    expect(Boolean(h.sttRequests[0].signal?.aborted)).toBe(result === "timeout");
  });

  it.each([
    ["no speech provider", { selectedSttProvider: { provider: "", variables: {} } }, MESSAGES.noSpeechProvider],
    ["an unknown speech provider", { selectedSttProvider: { provider: "gone", variables: {} } }, MESSAGES.speechProviderMissing],
  ])("%s stops the utterance before transcription", async (_n, patch, error) => {
    const h = harness({ app: appState(patch) });
    await h.started();
    host.fake.emit("speech-detected", WAV);
    await vi.waitFor(() => expect(h.call.getState().error).toBe(error));
    expect(h.transcripts).toEqual([]);
  });

  it.each([
    ["signals without a reply", '{"signals":{"objection":{"detected":true,"type":"price"}}}'],
    ["an empty reply", '{"response":"","signals":{}}'],
  ])("an answer object with %s is stored as an empty reply and shown as streamed", async (_name, answer) => {
    const h = harness({ autoAnswer: [answer] });
    await h.started();
    await h.utterance("Your price is too high");
    const s = h.call.getState();
    expect(s.lastAIResponse).toBe(answer);
    expect(roles(s.conversation)).toEqual([["user", "Your price is too high"], ["assistant", ""]]);
  });

  it("a failed answer shows its message and keeps the prospect's words", async () => {
    const h = harness();
    await h.started();
    await h.utterance("Hello there");
    h.gated[0].piece("par");
    h.gated[0].fail("API Error: overloaded");
    await vi.waitFor(() => expect(h.call.getState().isAIProcessing).toBe(false));
    const s = h.call.getState();
    expect(s).toMatchObject({ error: "API Error: overloaded", isAIProcessing: false });
    expect(roles(s.conversation)).toEqual([["user", "Hello there"]]);
  });

  it.each([
    ["the next utterance", [0, 1]],
    ["a later utterance whose transcript came first", [1, 0]],
  ])("a transcription error is cleared by %s", async (_name, order) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness({ autoAnswer: ['{"response":"Noted"}'] });
    await h.started();
    await h.hear();
    await h.hear();
    const results: Transcription[] = [{ ok: false, message: "Quenby STT Error: 502" }, { ok: true, text: "Can you hear me" }];
    // What each result leads to once it is handled: the failure is logged, the words are answered.
    const handled = [
      () => expect(logged).toHaveBeenCalledWith("STT Error:", "Quenby STT Error: 502"),
      () => expect(h.call.getState()).toMatchObject({ lastTranscription: "Can you hear me", isAIProcessing: false }),
    ];
    for (const i of order) {
      h.transcripts[i](results[i]);
      await vi.waitFor(handled[i]);
    }
    await vi.waitFor(() => expect(h.call.getState().isProcessing).toBe(false));
    expect(h.call.getState()).toMatchObject({ error: "", lastTranscription: "Can you hear me", isProcessing: false });
  });

  it("an utterance while no call captures is ignored", async () => {
    const h = harness();
    await vi.waitFor(() => expect(host.fake.listenerCount("speech-detected")).toBeGreaterThan(0));
    host.fake.emit("speech-detected", WAV);
    // Heard once the call is on, an utterance reaches speech-to-text: the one before it never does.
    await h.started();
    await h.hear();
    expect(h.transcripts).toHaveLength(1);
  });

  it("the attached screenshot goes with the next utterance only", async () => {
    const h = harness({ autoAnswer: ["ok"] });
    await h.started();
    h.call.attachScreenshot("PNGDATA");
    await h.utterance("Look at this");
    await h.utterance("And now");
    expect(h.requests.map((r) => r.imagesBase64)).toEqual([["PNGDATA"], []]);
    expect(h.call.getState().attachedScreenshot).toBeNull();
  });

  it("a held screenshot is let go when replaced or removed, and once the utterance carrying it was sent", async () => {
    const h = harness({ autoAnswer: ["ok"] });
    await h.started();
    const [a, b, c] = ["a", "b", "c"].map((x) => x.repeat(32));
    for (const id of [a, b, c]) host.fake.held.add(id);
    h.call.attachScreenshot(`held-image:${a}`);
    h.call.attachScreenshot(`held-image:${b}`);
    await vi.waitFor(() => expect([...host.fake.held]).toEqual([b, c]));
    h.call.attachScreenshot(null);
    await vi.waitFor(() => expect([...host.fake.held]).toEqual([c]));
    h.call.attachScreenshot(`held-image:${c}`);
    await h.utterance("Look at this");
    expect(h.requests.map((r) => r.imagesBase64)).toEqual([[`held-image:${c}`]]);
    await vi.waitFor(() => expect(host.fake.held.size).toBe(0));
  });
});

