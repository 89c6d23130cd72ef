// A voice message from the microphone: opens the chosen microphone (by its label; the stored
// choice names a sound-server source, not a web-view device), records slices, and hands the
// whole recording to speech-to-text when sent.
import type { Transcription } from "../../core/engines/stt";
import type { AudioDeviceChoice } from "../../core/settings/readers";
import { type Cancel, Timers } from "../../core/state/timers";
import { WavRecorder } from "./wavRecorder";

export const MAX_VOICE_RECORDING_MS = 180_000;
const SLICE_MS = 100;
const TICK_MS = 100;
// A recorder that never reports its stop must not keep the message from being sent.
const STOP_WAIT_MS = 3000;

export interface MediaDevicesLike {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  enumerateDevices(): Promise<MediaDeviceInfo[]>;
}

export interface RecorderDeps {
  media: MediaDevicesLike;
  createRecorder(stream: MediaStream, options?: MediaRecorderOptions): MediaRecorder;
  isTypeSupported(type: string): boolean;
  transcribe(audio: Blob): Promise<Transcription>;
}

const mediaRecorderSupports = (type: string) => typeof MediaRecorder !== "undefined" && MediaRecorder.isTypeSupported(type);

export function browserRecorderDeps(transcribe: (audio: Blob) => Promise<Transcription>): RecorderDeps {
  return {
    media: navigator.mediaDevices,
    // A web view that can encode none of the audio formats records WAV instead.
    createRecorder: (stream, options) =>
      options?.mimeType || mediaRecorderSupports("audio/mp4") ? new MediaRecorder(stream, options) : (new WavRecorder(stream) as unknown as MediaRecorder),
    isTypeSupported: mediaRecorderSupports,
    transcribe,
  };
}

export type RecorderStatus = "initializing" | "recording" | "sending" | "closed";

export interface RecorderEvents {
  onChange(): void;
  onTranscriptionComplete(text: string): void;
  onCancel(): void;
  /** An engine failure, shown to the user. */
  onError?(message: string): void;
}

const norm = (s: string) => s.trim().toLowerCase();

/** The web view's microphone whose label is the stored device's name; none when absent. */
export function matchMicrophone(devices: MediaDeviceInfo[], choice: AudioDeviceChoice): MediaDeviceInfo | undefined {
  if (!choice.name.trim()) return undefined;
  return devices.find((d) => d.kind === "audioinput" && norm(d.label) === norm(choice.name));
}

const stopTracks = (stream: MediaStream | null | undefined) => {
  for (const t of stream?.getTracks() ?? []) {
    t.stop();
    t.enabled = false;
  }
};

/** The chosen microphone, or the default one when the choice is absent, "default" or not found. */
export async function openMicrophone(media: MediaDevicesLike, choice: AudioDeviceChoice): Promise<MediaStream> {
  const fallback = () => media.getUserMedia({ audio: true });
  if (!choice.id || choice.id === "default") return fallback();
  let opened: MediaStream | undefined;
  let inputs = (await media.enumerateDevices()).filter((d) => d.kind === "audioinput");
  // Labels are hidden until the page has been allowed a microphone once.
  if (inputs.every((d) => !d.label)) {
    opened = await fallback();
    inputs = (await media.enumerateDevices()).filter((d) => d.kind === "audioinput");
  }
  const match = matchMicrophone(inputs, choice);
  if (!match) {
    console.warn("Stored microphone not found, using the default microphone:", choice.name);
    return opened ?? fallback();
  }
  if (opened?.getAudioTracks()[0]?.getSettings?.().deviceId === match.deviceId) return opened;
  stopTracks(opened);
  try {
    return await media.getUserMedia({ audio: { deviceId: { exact: match.deviceId } } });
  } catch (e) {
    console.warn("Stored microphone could not be opened, using the default microphone:", e);
    return fallback();
  }
}

/** The recording format: WebM, else Ogg, else whatever the recorder picks. */
export function chooseFormat(isTypeSupported: (t: string) => boolean): string | undefined {
  if (isTypeSupported("audio/webm")) return "audio/webm";
  if (isTypeSupported("audio/ogg")) return "audio/ogg";
  return undefined;
}

export class VoiceRecording {
  status: RecorderStatus = "initializing";
  elapsedMs = 0;
  stream: MediaStream | null = null;
  private recorder: MediaRecorder | null = null;
  private slices: Blob[] = [];
  private startedAt = 0;
  private readonly timers = new Timers();
  private cancelLimit: Cancel | undefined;

  constructor(
    private readonly deps: RecorderDeps,
    private readonly device: AudioDeviceChoice,
    private readonly events: RecorderEvents,
  ) {}

  private changed(): void {
    this.events.onChange();
  }

  async start(): Promise<void> {
    try {
      const stream = await openMicrophone(this.deps.media, this.device);
      if (this.status === "closed") return stopTracks(stream);
      this.stream = stream;
      const format = chooseFormat(this.deps.isTypeSupported);
      const recorder = this.deps.createRecorder(stream, format ? { mimeType: format } : undefined);
      this.recorder = recorder;
      recorder.ondataavailable = (e: BlobEvent) => {
        if (e.data && e.data.size > 0) this.slices.push(e.data);
      };
      recorder.start(SLICE_MS);
      this.startedAt = Date.now();
      this.status = "recording";
      this.timers.every(TICK_MS, () => {
        this.elapsedMs = Date.now() - this.startedAt;
        this.changed();
      });
      this.cancelLimit = this.timers.later(MAX_VOICE_RECORDING_MS, () => {
        if (this.status === "recording") void this.send();
      });
      this.changed();
    } catch (e) {
      console.error("Failed to start recording:", e);
      this.release();
      this.events.onCancel();
    }
  }

  /** Discards the recording. */
  stop = (): void => {
    if (this.status === "sending" || this.status === "closed") return;
    this.release();
    this.events.onCancel();
  };

  /** Ends the recording with its last slice and transcribes it; the clock runs on until it is sent. */
  send = async (): Promise<void> => {
    if (this.status !== "recording") return;
    this.status = "sending";
    this.changed();
    this.cancelLimit?.();
    const recorder = this.recorder;
    const type = recorder?.mimeType || this.slices[0]?.type || "";
    if (recorder && recorder.state !== "inactive") {
      await new Promise<void>((resolve) => {
        // Its own owner: a release while sending must not leave this wait without its end.
        const wait = new Timers();
        wait.later(STOP_WAIT_MS, resolve);
        recorder.onstop = () => {
          wait.cancelAll();
          resolve();
        };
        recorder.stop();
      });
    }
    const audio = new Blob(this.slices, type ? { type } : undefined);
    this.releaseDevices();
    this.changed();
    const result = await this.deps.transcribe(audio);
    this.clearTimers();
    if (result.ok) {
      this.events.onTranscriptionComplete(result.text);
    } else {
      console.error("Transcription failed:", result.message);
      this.events.onError?.(result.message);
      this.events.onCancel();
    }
  };

  private clearTimers(): void {
    this.timers.cancelAll();
    this.cancelLimit = undefined;
  }

  /** Frees the timers, the recorder and the microphone; also when the view goes away. */
  release = (): void => {
    this.clearTimers();
    this.releaseDevices();
    if (this.status !== "sending") this.status = "closed";
    this.changed();
  };

  private releaseDevices(): void {
    const recorder = this.recorder;
    this.recorder = null;
    if (recorder && recorder.state === "recording") {
      recorder.ondataavailable = null;
      try {
        recorder.stop();
      } catch {
        // already stopped
      }
    }
    stopTracks(this.stream);
    this.stream = null;
  }
}
