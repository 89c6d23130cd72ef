import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { createElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Conversation } from "../../core/data/conversations";
import { labelAudio, type Transcription } from "../../core/engines/stt";
import { chatRig } from "../../../tests/unit/chatRig";
import { installFake } from "../../../tests/unit/helpers";
import { encodeWav } from "./wavRecorder";
import { ConversationChatController } from "./ConversationChatController";
import { MAX_VOICE_RECORDING_MS, VoiceRecording, matchMicrophone, openMicrophone, type RecorderDeps } from "./recorder";
import { VoiceRecorder } from "./VoiceRecorder";
import type { DashboardChatApp, DashboardChatServices } from "./services";

const app = (over: Partial<DashboardChatApp> = {}): DashboardChatApp => ({
  allAiProviders: [{ id: "p1", name: "P", curl: "curl x", responseContentPath: "", streaming: true } as never],
  selectedAIProvider: { provider: "p1", variables: {} },
  allSttProviders: [],
  selectedSttProvider: { provider: "", variables: {} },
  selectedAudioDevices: { input: { id: "", name: "" }, output: { id: "", name: "" } },
  ...over,
});

function setup(opts: { hosted?: boolean; app?: DashboardChatApp; stored?: Conversation; claim?: boolean } = {}) {
  const rig = chatRig(
    { hosted: opts.hosted, responseSettings: { autoScroll: false }, stored: opts.stored ? [opts.stored] : [] },
    {
      transcribe: async (): Promise<Transcription> => ({ ok: true, text: "" }),
      claimConversation: () => opts.claim ?? true,
      releaseConversation: () => {},
    },
  );
  const services: DashboardChatServices = rig.services;
  let record: Conversation | undefined = opts.stored ? structuredClone(opts.stored) : undefined;
  const settings = opts.app ?? app();
  const c = new ConversationChatController("ai_employee", { get: () => record, set: (r) => (record = r) }, services, { getState: () => settings });
  return { c, db: rig.store, streams: rig.gated, requests: rig.requests, requested: rig.requested, services, record: () => record };
}

async function waitUntil(cond: () => boolean) {
  await vi.waitFor(() => expect(cond()).toBe(true), { timeout: 5000, interval: 5 });
}

afterEach(() => vi.restoreAllMocks());

describe("dashboard conversation chat", () => {
  it("streams into the page's copy and stores a new conversation when the row is missing", async () => {
    const t = setup();
    const done = t.c.submit("Show me what you can do");
    await t.requested(1);
    expect(t.record()!.messages.map((m) => m.content)).toEqual(["Show me what you can do"]);
    expect(t.c.getState().isLoading).toBe(true);
    t.streams[0].piece("Hel");
    t.streams[0].piece("lo");
    await waitUntil(() => t.record()!.messages.length === 2 && t.record()!.messages[1].content === "Hello");
    t.streams[0].end();
    await done;
    const stored = t.db.get("ai_employee")!;
    expect(stored.title).toBe("Show me what you can do");
    const [u, a] = stored.messages;
    expect(a.timestamp).toBe(u.timestamp + 1);
    expect(stored.createdAt).toBe(u.timestamp);
    expect(u.id).toMatch(new RegExp(`^msg_${u.timestamp}_user`));
    expect(a.id).toMatch(new RegExp(`^msg_${u.timestamp + 1}_assistant`));
    expect(t.requests[0]).toMatchObject({ systemPrompt: expect.stringContaining("sales companion"), userMessage: "Show me what you can do" });
    expect(t.services.extractMemories).toHaveBeenCalledOnce();
    expect(t.c.getState()).toMatchObject({ isLoading: false, error: null, input: "" });
  });

  it("the program's end waits for an exchange from its question until it is stored", async () => {
    const host = installFake({ label: "dashboard" });
    const t = setup();
    t.c.start();
    const done = t.c.submit("Last question");
    await t.requested(1);
    t.streams[0].piece("Whole answer");
    await waitUntil(() => t.record()?.messages[1]?.content === "Whole answer");
    let ended = false;
    const end = host.finishPageWork().then(() => (ended = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(ended).toBe(false);
    t.streams[0].end();
    await end;
    expect(t.db.get("ai_employee")!.messages.map((m) => m.content)).toEqual(["Last question", "Whole answer"]);
    await done;
    t.c.stop();
  });

  it("a superseded request neither shows nor stores its answer", async () => {
    const stored: Conversation = { id: "ai_employee", title: "AI Employee", createdAt: 5, updatedAt: 5, messages: [] };
    const t = setup({ stored });
    const first = t.c.submit("first");
    await t.requested(1);
    const second = t.c.submit("second");
    await t.requested(2);
    t.streams[0].piece("OLD");
    t.streams[0].end();
    await first;
    t.streams[1].piece("new");
    t.streams[1].end();
    await second;
    const s = t.db.get("ai_employee")!;
    expect(s.title).toBe("AI Employee");
    expect(s.createdAt).toBe(5);
    // The first question was on screen when the second began, so it is kept without an answer.
    expect(s.messages.map((m) => m.content)).toEqual(["first", "second", "new"]);
    expect(JSON.stringify(t.record())).not.toContain("OLD");
  });

  it.each([
    ["blank text", { text: "   " }, null],
    ["no provider", { app: app({ selectedAIProvider: { provider: "", variables: {} } }) }, "Please select an AI provider in settings"],
    ["unknown provider", { app: app({ selectedAIProvider: { provider: "gone", variables: {} } }) }, "Invalid provider selected"],
  ])("%s sends nothing and keeps the text", async (_n, o: { text?: string; app?: DashboardChatApp }, error) => {
    const t = setup({ app: o.app });
    t.c.setInput(o.text ?? "hi");
    await t.c.submit();
    expect(t.streams).toHaveLength(0);
    expect(t.c.getState().error).toBe(error);
    expect(t.c.getState().input).toBe(o.text ?? "hi");
  });

  it("a request superseded while its context is built never shows its question", async () => {
    const t = setup();
    const build = t.services.buildContext;
    let releaseFirst: (() => void) | undefined;
    t.services.buildContext = (input) =>
      input.userInput === "first" ? new Promise((res) => (releaseFirst = () => res(build(input)))) : build(input);
    const first = t.c.submit("first");
    await waitUntil(() => releaseFirst !== undefined);
    const second = t.c.submit("second");
    await t.requested(1);
    releaseFirst!();
    await first;
    expect(t.record()!.messages.map((m) => m.content)).toEqual(["second"]);
    t.streams[0].piece("answer");
    t.streams[0].end();
    await second;
    expect(t.db.get("ai_employee")!.messages.map((m) => m.content)).toEqual(["second", "answer"]);
    expect(t.requests).toHaveLength(1);
  });

  it("an engine failure is an error and is not stored as the answer; the question stays stored", async () => {
    const t = setup();
    const done = t.c.submit("q");
    await t.requested(1);
    t.streams[0].piece("part");
    t.streams[0].fail("HTTP 500: boom");
    await done;
    expect(t.c.getState()).toMatchObject({ error: "HTTP 500: boom", isLoading: false });
    expect(t.db.get("ai_employee")!.messages.map((m) => [m.role, m.content])).toEqual([["user", "q"]]);
  });

  it("a conversation written by another view is not saved over", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const t = setup({ claim: false });
    const done = t.c.submit("q");
    await t.requested(1);
    t.streams[0].piece("a");
    t.streams[0].end();
    await done;
    expect(t.db.has("ai_employee")).toBe(false);
    expect(t.c.getState().error).toBe("Failed to save conversation. Please try again.");
    expect(t.services.extractMemories).not.toHaveBeenCalled();
  });

  it("sends the images and clears them; picker choices stop at six and skip other files", async () => {
    const t = setup();
    const img = (n: string) => new File([new Uint8Array([1, 2, 3])], n, { type: "image/png" });
    const picker = { files: [img("a.png"), img("b.png")], value: "x" };
    await t.c.handleFileSelect({ target: picker });
    expect(picker.value).toBe("");
    await t.c.handleFileSelect({ target: { files: Array.from({ length: 10 }, (_, i) => img(`${i}.png`)), value: "" } });
    expect(t.c.getState().attachedFiles).toHaveLength(6);
    t.c.clearFiles();
    await t.c.handleFileSelect({ target: { files: [new File(["%PDF"], "x.pdf", { type: "application/pdf" })], value: "" } });
    expect(t.c.getState().attachedFiles).toHaveLength(0);

    await t.c.handleFileSelect({ target: { files: [img("a.png"), img("b.png")], value: "" } });
    const [first] = t.c.getState().attachedFiles;
    expect(first).toMatchObject({ name: "a.png", type: "image/png", base64: "AQID", size: 3 });
    t.c.removeFile(first.id);
    expect(t.c.getState().attachedFiles.map((f) => f.name)).toEqual(["b.png"]);
    const done = t.c.submit("look");
    await t.requested(1);
    expect(t.requests[0].imagesBase64).toEqual(["AQID"]);
    expect(t.c.getState().attachedFiles).toEqual([]);
    t.streams[0].end();
    await done;
  });
});

// --- the recorder ---

class FakeTrack {
  enabled = true;
  stopped = false;
  constructor(readonly deviceId: string) {}
  stop() {
    this.stopped = true;
  }
  getSettings() {
    return { deviceId: this.deviceId };
  }
}
class FakeStream {
  readonly tracks: FakeTrack[];
  constructor(deviceId: string) {
    this.tracks = [new FakeTrack(deviceId)];
  }
  getTracks() {
    return this.tracks;
  }
  getAudioTracks() {
    return this.tracks;
  }
}
class FakeRecorder {
  state: RecordingState = "inactive";
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  constructor(readonly mimeType: string) {}
  start() {
    this.state = "recording";
  }
  slice(text: string) {
    this.ondataavailable?.({ data: new Blob([text], { type: this.mimeType }) });
  }
  stop() {
    this.state = "inactive";
    // The last partial slice arrives on stop, before the stop event.
    queueMicrotask(() => {
      this.slice("LAST");
      this.onstop?.();
    });
  }
}

const device = (deviceId: string, label: string) => ({ kind: "audioinput", deviceId, label, groupId: "", toJSON() {} }) as MediaDeviceInfo;

function recorderRig(opts: { devices?: MediaDeviceInfo[]; supported?: string[]; transcription?: Transcription; failOpen?: boolean } = {}) {
  const asked: MediaStreamConstraints[] = [];
  const recorders: FakeRecorder[] = [];
  const uploads: Blob[] = [];
  const deps: RecorderDeps = {
    media: {
      getUserMedia: async (c) => {
        asked.push(c);
        if (opts.failOpen) throw new Error("NotAllowedError");
        const a = c.audio as { deviceId?: { exact: string } } | true;
        return new FakeStream(a === true ? "default-id" : a.deviceId!.exact) as unknown as MediaStream;
      },
      enumerateDevices: async () => opts.devices ?? [],
    },
    createRecorder: (_s, o) => {
      const r = new FakeRecorder(o?.mimeType ?? "audio/mp4");
      recorders.push(r);
      return r as unknown as MediaRecorder;
    },
    isTypeSupported: (t) => (opts.supported ?? ["audio/webm"]).includes(t),
    transcribe: async (b) => {
      uploads.push(b);
      return opts.transcription ?? { ok: true, text: "heard" };
    },
  };
  const events = { onChange: () => {}, onTranscriptionComplete: vi.fn(), onCancel: vi.fn(), onError: vi.fn() };
  return { deps, events, asked, recorders, uploads };
}

describe("leaving the page", () => {
  it("a voice message still sending when the page is left is neither sent nor stored", async () => {
    const t = setup();
    t.c.start();
    const r = recorderRig();
    let answer: ((t: Transcription) => void) | undefined;
    r.deps.transcribe = () => new Promise<Transcription>((res) => (answer = res));
    // Wired as the page wires it: a finished transcription is submitted.
    let submitted: Promise<void> | undefined;
    const rec = new VoiceRecording(r.deps, { id: "", name: "" }, { ...r.events, onTranscriptionComplete: (text) => void (submitted = t.c.submit(text)) });
    await rec.start();
    r.recorders[0].slice("A");
    const sending = rec.send();
    await waitUntil(() => answer !== undefined);
    // Leaving the page: the view releases the recorder and the controller is disposed.
    rec.release();
    t.c.stop();
    answer!({ ok: true, text: "draft an email" });
    await sending;
    // Ends either way: a request that went out would never be answered.
    await Promise.race([submitted, t.requested(1)]);
    expect(t.streams).toHaveLength(0);
    expect(t.record()).toBeUndefined();
    expect(t.db.size).toBe(0);
    expect(t.c.getState().isLoading).toBe(false);
  });

  it("a request whose context is still being built when the page is left sends nothing", async () => {
    const t = setup();
    t.c.start();
    let built: (() => void) | undefined;
    const build = t.services.buildContext;
    t.services.buildContext = (input) => new Promise((res) => (built = () => res(build(input))));
    const done = t.c.submit("q");
    await waitUntil(() => built !== undefined);
    t.c.stop();
    built!();
    await done;
    expect(t.requests).toHaveLength(0);
    expect(t.record()).toBeUndefined();
  });
});

describe("voice recorder", () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("while the message is sent the strip never goes back to \"Initializing...\" and the clock runs on", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    // jsdom has no audio context for the waveform; it logs that and draws nothing.
    vi.spyOn(console, "error").mockImplementation(() => {});
    const r = recorderRig();
    let heard: ((t: Transcription) => void) | undefined;
    r.deps.transcribe = () => new Promise((res) => (heard = res));
    const view = render(
      createElement(VoiceRecorder, { device: { id: "", name: "" }, transcribe: r.deps.transcribe, deps: r.deps, onTranscriptionComplete: r.events.onTranscriptionComplete, onCancel: r.events.onCancel }),
    );
    const text = () => view.container.textContent ?? "";
    expect(text()).toContain("Initializing...");
    await act(() => vi.advanceTimersByTimeAsync(2050));
    expect(text()).toContain("0:02 / 3:00");
    fireEvent.click(view.getByTitle("Send to AI"));
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(heard).toBeDefined();
    expect(text()).toContain("Sending...");
    expect(text()).not.toContain("Initializing...");
    expect(text()).toContain("0:05 / 3:00");
    expect(r.recorders[0].state).toBe("inactive");
    await act(async () => heard!({ ok: true, text: "draft it" }));
    expect(r.events.onTranscriptionComplete).toHaveBeenCalledWith("draft it");
  });

  it("send keeps the last slice, labels the recording by its real format and releases the microphone", async () => {
    const r = recorderRig({ supported: [] });
    const rec = new VoiceRecording(r.deps, { id: "", name: "" }, r.events);
    await rec.start();
    const stream = rec.stream as unknown as FakeStream;
    r.recorders[0].slice("A");
    r.recorders[0].slice("");
    await rec.send();
    expect(r.uploads[0].type).toBe("audio/mp4");
    const text = await new Promise<string>((res) => {
      const f = new FileReader();
      f.onload = () => res(String(f.result));
      f.readAsText(r.uploads[0]);
    });
    expect(text).toBe("ALAST");
    expect(r.events.onTranscriptionComplete).toHaveBeenCalledWith("heard");
    expect(stream.tracks[0]).toMatchObject({ stopped: true, enabled: false });
  });

  it("stop discards; a recording left running is sent at three minutes", async () => {
    vi.useFakeTimers();
    const r = recorderRig();
    const stopped = new VoiceRecording(r.deps, { id: "", name: "" }, r.events);
    await stopped.start();
    stopped.stop();
    expect(r.events.onCancel).toHaveBeenCalledOnce();
    expect(r.uploads).toHaveLength(0);

    const left = new VoiceRecording(r.deps, { id: "", name: "" }, r.events);
    await left.start();
    expect(r.recorders[1].mimeType).toBe("audio/webm");
    await vi.advanceTimersByTimeAsync(MAX_VOICE_RECORDING_MS - 100);
    expect(left.elapsedMs).toBeGreaterThan(170_000);
    expect(r.uploads).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(200);
    expect(r.uploads).toHaveLength(1);
    expect(r.events.onTranscriptionComplete).toHaveBeenCalledOnce();
  });

  it("a microphone that cannot be opened closes the recorder; a failed transcription is shown", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const closed = recorderRig({ failOpen: true });
    await new VoiceRecording(closed.deps, { id: "", name: "" }, closed.events).start();
    expect(closed.events.onCancel).toHaveBeenCalledOnce();

    const failing = recorderRig({ transcription: { ok: false, message: "Quenby STT Error: down" } });
    const rec = new VoiceRecording(failing.deps, { id: "", name: "" }, failing.events);
    await rec.start();
    await rec.send();
    expect(failing.events.onError).toHaveBeenCalledWith("Quenby STT Error: down");
    expect(failing.events.onCancel).toHaveBeenCalledOnce();
    expect(failing.events.onTranscriptionComplete).not.toHaveBeenCalled();
  });

  it.each([
    ["no stored device", { id: "", name: "" }, [device("w1", "CI-Mic")], [{ audio: true }]],
    ["stored default", { id: "default", name: "Default" }, [device("w1", "CI-Mic")], [{ audio: true }]],
    ["matched by label", { id: "alsa_input.usb", name: "USB Mic" }, [device("w1", "CI-Mic"), device("w2", "usb mic")], [{ audio: { deviceId: { exact: "w2" } } }]],
    ["label not found", { id: "gone", name: "Old Mic" }, [device("w1", "CI-Mic")], [{ audio: true }]],
    // Labels show once a microphone has been allowed: the default opened for that gives way to the match.
    ["labels hidden until allowed", { id: "x", name: "CI-Mic" }, (n: number) => [device("w1", n ? "CI-Mic" : "")], [{ audio: true }, { audio: { deviceId: { exact: "w1" } } }]],
  ])("microphone choice: %s", async (_n, choice, devices, expected) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const asked: MediaStreamConstraints[] = [];
    const media = {
      getUserMedia: async (c: MediaStreamConstraints) => {
        asked.push(c);
        return new FakeStream("default-id") as unknown as MediaStream;
      },
      enumerateDevices: async () => (typeof devices === "function" ? devices(asked.length) : devices),
    };
    await openMicrophone(media, choice);
    expect(asked).toEqual(expected);
  });

  it("finds a labelled microphone only by its whole name", () => {
    const list = [device("a", "Monitor of CI-Sink"), device("b", "CI-Sink")];
    expect(matchMicrophone(list, { id: "ci", name: " ci-sink " })?.deviceId).toBe("b");
    expect(matchMicrophone(list, { id: "ci", name: "" })).toBeUndefined();
  });
});

describe("recording formats", () => {
  it("WAV of the microphone's samples and MP4 recordings are labelled by their bytes", async () => {
    const wav = encodeWav(new Float32Array([0, 1, -1, 2]), 16000);
    const v = new DataView(wav.buffer);
    expect([v.getUint32(24, true), v.getUint16(22, true), v.getUint32(40, true)]).toEqual([16000, 1, 8]);
    expect([v.getInt16(46, true), v.getInt16(48, true), v.getInt16(50, true)]).toEqual([32767, -32768, 32767]);
    expect(await labelAudio(new Blob([wav.buffer as ArrayBuffer]))).toEqual({ fileName: "audio.wav", type: "audio/wav" });
    const mp4 = new Uint8Array([0, 0, 0, 0x1c, ...[..."ftypM4A "].map((c) => c.charCodeAt(0))]);
    expect(await labelAudio(new Blob([mp4]))).toEqual({ fileName: "audio.mp4", type: "audio/mp4" });
  });
});
