// Readers of what the back end answers: each checks the shape its command promises, so the typed
// wrappers hand out values their callers can trust.
import { isObject } from "../settings/readers";
import type { AudioDevice, HeldShot, Model, VadConfig } from "./records";

/** An answer that is not what its command promises. */
export class MalformedAnswer extends Error {
  constructor(command: string) {
    super(`${command} answered something unexpected`);
    this.name = "MalformedAnswer";
  }
}

const MODEL_TEXTS = ["provider", "name", "id", "model", "description", "modality"] as const;

/** One hosted model as the back end describes it (also as the dashboard stored it); else undefined. */
export function readModel(v: unknown): Model | undefined {
  if (!isObject(v) || typeof v.isAvailable !== "boolean") return undefined;
  for (const k of MODEL_TEXTS) if (typeof v[k] !== "string") return undefined;
  return v as unknown as Model;
}

export function readModels(v: unknown): Model[] | undefined {
  if (!Array.isArray(v)) return undefined;
  const models = v.map(readModel);
  return models.every((m) => m !== undefined) ? models : undefined;
}

/** The device lists are read leniently: entries that are not records are left out, odd fields read as empty. */
export function readDevices(v: unknown): AudioDevice[] {
  if (!Array.isArray(v)) return [];
  return v.filter(isObject).map((d) => ({ id: String(d.id ?? ""), name: String(d.name ?? ""), is_default: d.is_default === true }));
}

/** A sample rate: a positive number of frames a second. */
export function readRate(v: unknown): number | undefined {
  return typeof v === "number" && v > 0 ? v : undefined;
}

/** A screenshot the back end keeps: its id (32 hex digits, as references carry it) and its base64 length. */
export function readHeldShot(v: unknown): HeldShot | undefined {
  if (!isObject(v) || typeof v.id !== "string" || !/^[0-9a-f]{32}$/.test(v.id)) return undefined;
  if (typeof v.size !== "number" || !Number.isInteger(v.size) || v.size < 0) return undefined;
  return { id: v.id, size: v.size };
}

const VAD_NUMBERS = [
  "hop_size",
  "sensitivity_rms",
  "peak_threshold",
  "silence_chunks",
  "min_speech_chunks",
  "pre_speech_chunks",
  "noise_gate_threshold",
  "max_recording_duration_secs",
] as const;

/** The detector's whole tuning: the switch and every number. */
export function readVadAnswer(v: unknown): VadConfig | undefined {
  if (!isObject(v) || typeof v.enabled !== "boolean") return undefined;
  for (const k of VAD_NUMBERS) if (typeof v[k] !== "number" || !Number.isFinite(v[k])) return undefined;
  const config = { enabled: v.enabled } as VadConfig;
  for (const k of VAD_NUMBERS) config[k] = v[k] as number;
  return config;
}

/** The answer read by `read`, or a rejection naming the command when it does not hold. */
export async function checked<T>(command: string, answer: Promise<unknown>, read: (v: unknown) => T | undefined): Promise<T> {
  const value = read(await answer);
  if (value === undefined) throw new MalformedAnswer(command);
  return value;
}
