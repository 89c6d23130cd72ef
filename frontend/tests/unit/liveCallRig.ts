// The live call's controller on the shared chat rig, with speech-to-text the test answers by hand
// and helpers that wait for what each step leads to rather than for a number of ticks.
import { afterEach, beforeEach, expect, vi } from "vitest";
import type { SttRequest, Transcription } from "../../src/core/engines/stt";
import type { FakeHost } from "../../src/core/host/fake";
import { MemoryStorageGroup, type SettingsStorage } from "../../src/core/settings/storage";
import { LiveCallController } from "../../src/overlay/live-call/LiveCallController";
import type { Conversation, LiveCallAppState, LiveCallServices } from "../../src/overlay/live-call/services";
import { chatRig } from "./chatRig";
import { installFake } from "./helpers";

export const WAV = "UklGRiQAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQAAAAA=";
export const stt = { id: "s1", curl: "curl http://stt", responseContentPath: "text", streaming: false };
export const ai = { id: "p1", curl: "curl http://x", responseContentPath: "a", streaming: true };

export function appState(patch: Partial<LiveCallAppState> = {}): LiveCallAppState {
  return {
    selectedSttProvider: { provider: "s1", variables: {} },
    allSttProviders: [stt],
    selectedAIProvider: { provider: "p1", variables: {} },
    allAiProviders: [ai],
    selectedAudioDevices: { input: { id: "", name: "" }, output: { id: "default", name: "Default" } },
    ...patch,
  };
}

export interface LiveCallRigOptions {
  app?: LiveCallAppState;
  storage?: SettingsStorage;
  hosted?: boolean;
  /** Every answer is these pieces at once; without it each answer is gated (`gated`). */
  autoAnswer?: string[];
}

/** A started call over scripted services; `fake` is the host the test installed. */
export function liveCallRig(fake: FakeHost, options: LiveCallRigOptions = {}) {
  const transcripts: ((t: Transcription) => void)[] = [];
  const sttRequests: SttRequest[] = [];
  const storage = options.storage ?? new MemoryStorageGroup(false).window();
  const rig = chatRig<Omit<LiveCallServices, keyof ReturnType<typeof chatRig>["services"]>>(
    { hosted: options.hosted },
    {
      transcribeAudio: (request) => {
        sttRequests.push(request);
        return new Promise((resolve) => transcripts.push(resolve));
      },
      claimConversation: () => true,
      releaseConversation: vi.fn(),
      takeConversation: () => {},
    },
  );
  const auto = options.autoAnswer !== undefined;
  if (options.autoAnswer) rig.answer(options.autoAnswer.map((text) => ({ type: "piece" as const, text })));
  const services: LiveCallServices = rig.services;
  const resize = vi.fn();
  const app = options.app ?? appState();
  const call = new LiveCallController(services, { getState: () => app }, { storage, resizeWindow: resize });
  call.start();

  /** Hears speech and waits until it is handed to speech-to-text. */
  const hear = async () => {
    const count = transcripts.length;
    fake.emit("speech-detected", WAV);
    await vi.waitFor(() => expect(transcripts).toHaveLength(count + 1));
  };

  return {
    call,
    services,
    saved: rig.saved,
    requests: rig.requests,
    gated: rig.gated,
    transcripts,
    sttRequests,
    storage,
    resize,
    hear,
    /** Starts the capture and waits for its sample rate, then forgets the calls made so far. */
    async started() {
      await call.startCapture();
      await vi.waitFor(() => expect(fake.callsTo("start_system_audio_capture")).toHaveLength(1));
      fake.clearCalls();
    },
    /** One utterance heard and transcribed as `text`: waits for its question to go out, and with answers given at once, for the answer. */
    async utterance(text: string) {
      const asked = rig.requests.length;
      await hear();
      transcripts[transcripts.length - 1]({ ok: true, text });
      await vi.waitFor(() => expect(rig.requests).toHaveLength(asked + 1));
      if (auto) await vi.waitFor(() => expect(call.getState().isAIProcessing).toBe(false));
    },
  };
}

export type LiveCallRig = ReturnType<typeof liveCallRig>;

export const roles = (c: Conversation) => c.messages.map((m) => [m.role, m.content]);
export const ascending = (c: Conversation) => c.messages.every((m, i, all) => i === 0 || all[i - 1].timestamp < m.timestamp);

/** For a file of live-call tests: a fresh fake host before each test (`host.fake`), real timers and mocks back after it. */
export function liveCallTests() {
  const host = {
    fake: undefined as unknown as FakeHost,
    harness: (options?: LiveCallRigOptions) => liveCallRig(host.fake, options),
  };
  beforeEach(() => {
    host.fake = installFake({ label: "main" });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  return host;
}
