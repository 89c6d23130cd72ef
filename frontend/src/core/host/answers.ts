// Readers of what the back end answers: each checks the shape its command promises, so the typed
// wrappers hand out values their callers can trust.
import { isObject } from "../settings/readers";
import type { AudioDevice, Model } from "./commands";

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

/** The answer read by `read`, or a rejection naming the command when it does not hold. */
export async function checked<T>(command: string, answer: Promise<unknown>, read: (v: unknown) => T | undefined): Promise<T> {
  const value = read(await answer);
  if (value === undefined) throw new MalformedAnswer(command);
  return value;
}
