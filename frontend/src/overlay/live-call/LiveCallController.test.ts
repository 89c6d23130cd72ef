import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFake, settle } from "../../../tests/unit/helpers";
import type { FakeHost } from "../../core/host/fake";
import type { Transcription } from "../../core/engines/stt";
import { DEFAULT_RESPONSE_SETTINGS } from "../../core/settings/readers";
import { MemoryStorageGroup, type SettingsStorage } from "../../core/settings/storage";
import { SELLER_QUESTION_MARKER as SELLER_MARKER } from "../../core/data/sellerMarkers";
import { AUTOSAVE_DEBOUNCE_MS } from "./autosave";
import { LiveCallController, MESSAGES, TRANSCRIPTION_TIMEOUT_MS } from "./LiveCallController";
import type { ChatItem, ChatRequest, Conversation, LiveCallAppState, LiveCallServices } from "./services";

const WAV = "UklGRiQAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQAAAAA=";
const stt = { id: "s1", curl: "curl http://stt", responseContentPath: "text", streaming: false };
const ai = { id: "p1", curl: "curl http://x", responseContentPath: "a", streaming: true };

function appState(patch: Partial<LiveCallAppState> = {}): LiveCallAppState {
  return {
    selectedSttProvider: { provider: "s1", variables: {} },
    allSttProviders: [stt],
    selectedAIProvider: { provider: "p1", variables: {} },
    allAiProviders: [ai],
    selectedAudioDevices: { input: { id: "", name: "" }, output: { id: "default", name: "Default" } },
    ...patch,
  };
}

/** A chat answer the test releases piece by piece. */
class Answer {
  readonly pieces: ChatItem[] = [];
  done = false;
  private wake?: () => void;
  push(...items: ChatItem[]) {
    this.pieces.push(...items);
    this.wake?.();
  }
  end() {
    this.done = true;
    this.wake?.();
  }
  async *stream(signal?: AbortSignal): AsyncIterable<ChatItem> {
    let i = 0;
    for (;;) {
      if (signal?.aborted) return;
      if (i < this.pieces.length) {
        yield this.pieces[i++];
        continue;
      }
      if (this.done) return;
      await new Promise<void>((r) => (this.wake = r));
    }
  }
}

interface Harness {
  call: LiveCallController;
  services: LiveCallServices;
  saved: Conversation[];
  requests: ChatRequest[];
  answers: Answer[];
  transcripts: ((t: Transcription) => void)[];
  storage: SettingsStorage;
  resize: ReturnType<typeof vi.fn>;
}

function harness(options: { app?: LiveCallAppState; storage?: SettingsStorage; hosted?: boolean; autoAnswer?: string[] } = {}): Harness {
  const saved: Conversation[] = [];
  const requests: ChatRequest[] = [];
  const answers: Answer[] = [];
  const transcripts: ((t: Transcription) => void)[] = [];
  const storage = options.storage ?? new MemoryStorageGroup(false).window();
  const services: LiveCallServices = {
    transcribeAudio: () => new Promise((resolve) => transcripts.push(resolve)),
    fetchAIResponse: (r) => {
      requests.push(r);
      const a = new Answer();
      answers.push(a);
      if (options.autoAnswer) {
        a.push(...options.autoAnswer.map((text) => ({ type: "piece" as const, text })));
        a.end();
      }
      return a.stream(r.signal);
    },
    isHostedModeActive: () => options.hosted ?? false,
    buildContext: async (r) => ({ systemPrompt: `ctx:${r.baseSystemPrompt?.slice(0, 12)}`, history: r.conversationMessages }),
    responseSettings: () => DEFAULT_RESPONSE_SETTINGS,
    extractMemories: vi.fn(async () => {}),
    getConversation: async () => undefined,
    saveConversation: async (c) => void saved.push(structuredClone(c)),
    claimConversation: () => true,
    releaseConversation: vi.fn(),
    takeConversation: () => {},
  };
  const resize = vi.fn();
  const app = options.app ?? appState();
  const call = new LiveCallController(services, { getState: () => app }, { storage, resizeWindow: resize });
  call.start();
  return { call, services, saved, requests, answers, transcripts, storage, resize };
}

let fake: FakeHost;
beforeEach(() => {
  fake = installFake({ label: "main" });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function startedCall(h: Harness) {
  await h.call.startCapture();
  await settle();
  fake.clearCalls();
}

async function utterance(h: Harness, text: string) {
  fake.emit("speech-detected", WAV);
  await settle();
  h.transcripts[h.transcripts.length - 1]({ ok: true, text });
  await settle();
}

const roles = (c: Conversation) => c.messages.map((m) => [m.role, m.content]);
const ascending = (c: Conversation) => c.messages.every((m, i, all) => i === 0 || all[i - 1].timestamp < m.timestamp);

describe("starting and stopping a call", () => {
  it.each([
    ["default", null],
    ["", null],
    ["ci_sink", "ci_sink"],
  ])("voice-activity mode stops any capture before starting on output %j", async (output, deviceId) => {
    const h = harness({ app: appState({ selectedAudioDevices: { input: { id: "", name: "" }, output: { id: output, name: "x" } } }) });
    await h.call.startCapture();
    const audio = fake.calls.filter((c) => c.name.includes("system_audio"));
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
    expect(fake.callsTo("start_system_audio_capture")).toEqual([]);
    expect(h.call.getState()).toMatchObject({ capturing: true, isContinuousMode: true, isPopoverOpen: true });
    await h.call.startContinuousRecording();
    expect(fake.callsTo("start_system_audio_capture")[0].vadConfig).toMatchObject({ enabled: false, hop_size: 1024 });
  });

  it("a refused access check asks for setup; a failed start shows its error and offers to start again", async () => {
    fake.on("check_system_audio_access", { value: false });
    const h = harness();
    await h.call.startCapture();
    expect(h.call.getState()).toMatchObject({ setupRequired: true, isPopoverOpen: true, capturing: false });
    fake.on("check_system_audio_access", { value: true }).on("start_system_audio_capture", { error: "Invalid sample rate: 192000. Expected 8000-96000 Hz" });
    await h.call.startCapture();
    expect(h.call.getState()).toMatchObject({
      setupRequired: false,
      capturing: false,
      isContinuousMode: false,
      isPopoverOpen: true,
      error: "Invalid sample rate: 192000. Expected 8000-96000 Hz",
    });
    // Utterances of a capture that never started are not the call's.
    fake.emit("speech-detected", WAV);
    await settle();
    expect(h.transcripts).toEqual([]);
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
    await startedCall(h);
    expect(h.call.getState().sampleRate).toBe(48000);
  });
});

describe("utterances", () => {
  it("transcribes, answers, records the pair oldest first and saves once 500 ms later", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const h = harness();
    await h.call.startCapture();
    fake.emit("speech-detected", WAV);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.call.getState().isProcessing).toBe(true);
    h.transcripts[0]({ ok: true, text: "What does it cost?" });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.requests[0]).toMatchObject({ userMessage: "What does it cost?", history: [], imagesBase64: [] });
    h.answers[0].push({ type: "piece", text: '{"response": "It is ' }, { type: "piece", text: '$10.", "signals": {}}' });
    h.answers[0].end();
    await vi.advanceTimersByTimeAsync(0);
    const s = h.call.getState();
    expect(s.lastTranscription).toBe("What does it cost?");
    expect(s.lastAIResponse).toBe('{"response": "It is $10.", "signals": {}}');
    expect(roles(s.conversation)).toEqual([["user", "What does it cost?"], ["assistant", "It is $10."]]);
    expect(s.isAIProcessing || s.isProcessing).toBe(false);
    expect(h.saved).toEqual([]);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DEBOUNCE_MS);
    expect(h.saved).toHaveLength(1);
    expect(h.saved[0]).toMatchObject({ id: s.conversation.id, title: "What does it cost?" });
    expect(h.services.extractMemories).toHaveBeenCalledWith(
      [{ role: "user", content: "What does it cost?" }, { role: "assistant", content: "It is $10." }],
      s.conversation.id,
      ai,
      { provider: "p1", variables: {} },
    );
  });

  it("a newer utterance aborts the running answer but keeps the earlier words, in time order", async () => {
    const h = harness();
    await startedCall(h);
    await utterance(h, "First question");
    h.answers[0].push({ type: "piece", text: "Half an ans" });
    await settle();
    await utterance(h, "Second question");
    expect(h.requests[0].signal?.aborted).toBe(true);
    expect(h.requests[1].history).toEqual([{ role: "user", content: "First question" }]);
    h.answers[0].push({ type: "piece", text: "wer" });
    h.answers[0].end();
    h.answers[1].push({ type: "piece", text: "Reply two" });
    h.answers[1].end();
    await settle();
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
    fake.emit("speech-detected", WAV);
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
  });

  it.each([
    ["no speech provider", { selectedSttProvider: { provider: "", variables: {} } }, MESSAGES.noSpeechProvider],
    ["an unknown speech provider", { selectedSttProvider: { provider: "gone", variables: {} } }, MESSAGES.speechProviderMissing],
  ])("%s stops the utterance before transcription", async (_n, patch, error) => {
    const h = harness({ app: appState(patch) });
    await startedCall(h);
    fake.emit("speech-detected", WAV);
    await settle();
    expect(h.transcripts).toEqual([]);
    expect(h.call.getState().error).toBe(error);
  });

  it("a failed answer shows its message and keeps the prospect's words", async () => {
    const h = harness();
    await startedCall(h);
    await utterance(h, "Hello there");
    h.answers[0].push({ type: "piece", text: "par" }, { type: "failure", message: "API Error: overloaded" });
    await settle();
    const s = h.call.getState();
    expect(s).toMatchObject({ error: "API Error: overloaded", isAIProcessing: false });
    expect(roles(s.conversation)).toEqual([["user", "Hello there"]]);
  });

  it.each([
    ["the next utterance", [0, 1]],
    ["a later utterance whose transcript came first", [1, 0]],
  ])("a transcription error is cleared by %s", async (_name, order) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness({ autoAnswer: ['{"response":"Noted"}'] });
    await startedCall(h);
    fake.emit("speech-detected", WAV);
    await settle();
    fake.emit("speech-detected", WAV);
    await settle();
    const results: Transcription[] = [{ ok: false, message: "Quenby STT Error: 502" }, { ok: true, text: "Can you hear me" }];
    for (const i of order) {
      h.transcripts[i](results[i]);
      await settle();
    }
    expect(h.call.getState()).toMatchObject({ error: "", lastTranscription: "Can you hear me", isProcessing: false });
  });

  it("an utterance while no call captures is ignored", async () => {
    const h = harness();
    fake.emit("speech-detected", WAV);
    await settle();
    expect(h.transcripts).toEqual([]);
  });

  it("the attached screenshot goes with the next utterance only", async () => {
    const h = harness({ autoAnswer: ["ok"] });
    await startedCall(h);
    h.call.attachScreenshot("PNGDATA");
    await utterance(h, "Look at this");
    await utterance(h, "And now");
    expect(h.requests.map((r) => r.imagesBase64)).toEqual([["PNGDATA"], []]);
    expect(h.call.getState().attachedScreenshot).toBeNull();
  });

  it("a held screenshot is let go when replaced or removed, and once the utterance carrying it was sent", async () => {
    const h = harness({ autoAnswer: ["ok"] });
    await startedCall(h);
    const [a, b, c] = ["a", "b", "c"].map((x) => x.repeat(32));
    for (const id of [a, b, c]) fake.held.add(id);
    h.call.attachScreenshot(`held-image:${a}`);
    h.call.attachScreenshot(`held-image:${b}`);
    await vi.waitFor(() => expect([...fake.held]).toEqual([b, c]));
    h.call.attachScreenshot(null);
    await vi.waitFor(() => expect([...fake.held]).toEqual([c]));
    h.call.attachScreenshot(`held-image:${c}`);
    await utterance(h, "Look at this");
    expect(h.requests.map((r) => r.imagesBase64)).toEqual([[`held-image:${c}`]]);
    await vi.waitFor(() => expect(fake.held.size).toBe(0));
  });
});

describe("quick actions", () => {
  it("are stored with the seller marker and never add the answered transcript again", async () => {
    const h = harness({ autoAnswer: ['{"response":"Ask about budget"}'] });
    await startedCall(h);
    await utterance(h, "We need a tool");
    await h.call.handleQuickActionClick("What should I say?");
    await h.call.handleQuickActionClick("Recap");
    expect(roles(h.call.getState().conversation)).toEqual([
      ["user", "We need a tool"],
      ["assistant", "Ask about budget"],
      ["user", "What should I say?" + SELLER_MARKER],
      ["assistant", "Ask about budget"],
      ["user", "Recap" + SELLER_MARKER],
      ["assistant", "Ask about budget"],
    ]);
    expect(h.requests[1]).toMatchObject({ userMessage: "What should I say?", imagesBase64: [] });
    expect(ascending(h.call.getState().conversation)).toBe(true);
  });

  it("are added once, removed, and kept in storage", () => {
    const h = harness();
    h.call.addQuickAction("Pricing?");
    h.call.addQuickAction("Pricing?");
    h.call.addQuickAction("  ");
    h.call.removeQuickAction("Recap");
    const expected = ["What should I say?", "Follow-up questions", "Fact-check", "Pricing?"];
    expect(h.call.getState().quickActions).toEqual(expected);
    expect(JSON.parse(h.storage.getItem("system_audio_quick_actions")!)).toEqual(expected);
  });
});

describe("the answer panel", () => {
  it("stays as the user left it until a state that opens it changes", async () => {
    const h = harness();
    await startedCall(h);
    h.call.setIsPopoverOpen(false);
    fake.emit("recording-progress", 40);
    await settle();
    expect(h.call.getState()).toMatchObject({ recordingProgress: 40, isPopoverOpen: false });
    fake.emit("audio-encoding-error", "bad frame");
    await settle();
    expect(h.call.getState().isPopoverOpen).toBe(true);
    // The window was grown for the call and never shrunk: only the panel was closed.
    expect(h.resize.mock.calls).toEqual([[true]]);
  });

  it("closes with the window when the page goes away mid-answer", async () => {
    const h = harness();
    void h.call.handleQuickActionClick("Recap");
    await settle();
    expect(h.call.getState()).toMatchObject({ isAIProcessing: true, isPopoverOpen: true });
    h.call.stop();
    expect(h.call.getState()).toMatchObject({ isAIProcessing: false, isPopoverOpen: false });
    expect(h.resize.mock.calls).toEqual([[true], [false]]);
  });
});

describe("the end of a call", () => {
  it("stop aborts the answer, stops the capture and keeps the conversation for the next call", async () => {
    const h = harness();
    await startedCall(h);
    await utterance(h, "One");
    h.answers[0].push({ type: "piece", text: "a" }, { type: "piece", text: "b" });
    await settle();
    await h.call.stopCapture();
    expect(h.requests[0].signal?.aborted).toBe(true);
    const s = h.call.getState();
    expect(s).toMatchObject({ capturing: false, isPopoverOpen: false, lastTranscription: "", isAIProcessing: false });
    expect(fake.capturing).toBe(false);
    // The window grows once for the call and shrinks once at its end, not per streamed piece.
    expect(h.resize.mock.calls).toEqual([[true], [false]]);
    const id = s.conversation.id;
    await h.call.startCapture();
    expect(h.call.getState().conversation.id).toBe(id);
  });

  it("a refused stop keeps the call on without a spinner left from the aborted answer", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness();
    await startedCall(h);
    await utterance(h, "One");
    h.answers[0].push({ type: "piece", text: "a" });
    await settle();
    expect(h.call.getState().isAIProcessing).toBe(true);
    fake.on("stop_system_audio_capture", { error: "Failed to acquire task lock: poisoned" });
    await h.call.stopCapture();
    await settle();
    expect(h.call.getState()).toMatchObject({
      capturing: true,
      isAIProcessing: false,
      isProcessing: false,
      error: "Failed to stop capture: Failed to acquire task lock: poisoned",
    });
  });

  it("a lost sound server ends the call with the error shown and what was heard stored", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness({ autoAnswer: ["Sure."] });
    await startedCall(h);
    await utterance(h, "Before the crash");
    fake.loseSoundServer("connection lost");
    const s = h.call.getState();
    expect(s).toMatchObject({ capturing: false, error: "System audio capture failed: connection lost", isPopoverOpen: true });
    await h.call.flushSave();
    expect(roles(h.saved[h.saved.length - 1])).toEqual([["user", "Before the crash"], ["assistant", "Sure."]]);
    fake.emit("speech-detected", WAV);
    await settle();
    expect(h.transcripts).toHaveLength(1);
  });

  it("the program's end stores the last exchange at once and waits until it is written", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const h = harness({ autoAnswer: ['{"response": "Ask about their budget."}'] });
    let write: (() => void) | undefined;
    h.services.saveConversation = (c) =>
      new Promise<void>((done) => {
        write = () => {
          h.saved.push(structuredClone(c));
          done();
        };
      });
    await h.call.startCapture();
    fake.emit("speech-detected", WAV);
    await vi.advanceTimersByTimeAsync(0);
    h.transcripts[0]({ ok: true, text: "Too pricey" });
    await vi.advanceTimersByTimeAsync(0);
    // Quit well within the save's debounce.
    let ended = false;
    const end = fake.finishPageWork().then(() => (ended = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(write).toBeDefined();
    expect(ended).toBe(false);
    write!();
    await end;
    expect(roles(h.saved[0])).toEqual([["user", "Too pricey"], ["assistant", "Ask about their budget."]]);
  });

  it("saves one at a time and stores the latest state after a save in flight", async () => {
    const h = harness({ autoAnswer: ["A"] });
    let release!: () => void;
    const saves: string[][] = [];
    h.services.saveConversation = (c) => {
      saves.push(c.messages.map((m) => m.content));
      return new Promise<void>((r) => (release = r));
    };
    await startedCall(h);
    await utterance(h, "one");
    const first = h.call.flushSave();
    await utterance(h, "two");
    void h.call.flushSave();
    expect(saves).toHaveLength(1);
    release();
    await settle();
    release();
    await first;
    expect(saves).toEqual([["one", "A"], ["one", "A", "two", "A"]]);
  });

  it("a new conversation right after a change still saves the old one, then lets it go", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const h = harness({ autoAnswer: ["A"] });
    await h.call.startCapture();
    fake.emit("speech-detected", WAV);
    await vi.advanceTimersByTimeAsync(0);
    h.transcripts[0]({ ok: true, text: "last words" });
    await vi.advanceTimersByTimeAsync(0);
    const old = h.call.getState().conversation.id;
    h.call.startNewConversation();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DEBOUNCE_MS * 2);
    expect(h.saved.map((c) => [c.id, roles(c)])).toEqual([[old, [["user", "last words"], ["assistant", "A"]]]]);
    expect(h.services.releaseConversation).toHaveBeenCalledWith(old);
    expect(h.call.getState().conversation.id).not.toBe(old);
  });
});
