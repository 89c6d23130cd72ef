import { parseCurl } from "../curl/parser";
import { STORAGE_KEYS } from "../settings/keys";
import type { SettingsStorage } from "../settings/storage";
import type { CurlProvider } from "./types";

export type ProviderKind = "AI" | "STT";

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

/** A stored custom provider, and why its template can no longer be used when the parser refuses it. */
export interface SavedCustomProvider {
  provider: CurlProvider;
  /** The parser's own text; absent for a provider that is offered. */
  problem?: string;
}

/** Why a custom provider's template cannot be used (the parser's text), or undefined when it parses. */
export function customCurlProblem(curl: string, kind: ProviderKind): string | undefined {
  const parsed = parseCurl(kind === "STT" ? curl.replace(/AUDIO_BASE64/g, "AUDIO") : curl);
  return parsed.ok ? undefined : parsed.error || "Unknown error";
}

/**
 * Every stored custom provider that has an id, in stored order, marked custom; one whose template
 * the parser refuses carries the parser's text, so the pages can still show, edit and delete it.
 */
export function readSavedCustomProviders(text: string | null, kind: ProviderKind): SavedCustomProvider[] {
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    console.warn(`Failed to parse custom ${kind} providers`, e);
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: SavedCustomProvider[] = [];
  for (const entry of parsed) {
    // An entry without an id could never be selected, edited or deleted: leave it out.
    if (!isRecord(entry) || entry.id === undefined || entry.id === null || String(entry.id) === "") continue;
    const stored = typeof entry.curl === "string" ? entry.curl : "";
    const curl = kind === "STT" ? stored.replace(/AUDIO_BASE64/g, "AUDIO") : stored;
    const provider: CurlProvider = {
      ...(entry as unknown as CurlProvider),
      id: String(entry.id),
      curl,
      responseContentPath: typeof entry.responseContentPath === "string" ? entry.responseContentPath : "",
      streaming: Boolean(entry.streaming),
      isCustom: true,
    };
    const problem = typeof entry.curl === "string" ? customCurlProblem(curl, kind) : "Curl command is not text";
    out.push(problem === undefined ? { provider } : { provider, problem });
  }
  return out;
}

/** The providers offered of those stored: only those whose template parses. */
export function offeredProviders(saved: SavedCustomProvider[]): CurlProvider[] {
  return saved.filter((s) => s.problem === undefined).map((s) => s.provider);
}

/** The custom providers offered from a stored list. */
export function readCustomProviders(text: string | null, kind: ProviderKind): CurlProvider[] {
  return offeredProviders(readSavedCustomProviders(text, kind));
}

export interface NewSttProvider {
  curl: string;
  streaming?: boolean;
  responseContentPath: string;
}

/** The one writer of the stored custom speech-to-text list. */
export class CustomSttRepository {
  constructor(private readonly storage: SettingsStorage, private readonly now: () => number = Date.now) {}

  list(): CurlProvider[] {
    try {
      const text = this.storage.getItem(STORAGE_KEYS.CUSTOM_SPEECH_PROVIDERS);
      if (text === null) return [];
      const parsed: unknown = JSON.parse(text);
      if (!Array.isArray(parsed)) return [];
      return parsed.filter((e): e is CurlProvider => isRecord(e) && Boolean(e.id) && e.isCustom === true);
    } catch (e) {
      console.error("Error retrieving custom STT providers:", e);
      return [];
    }
  }

  save(providers: CurlProvider[]): void {
    try {
      this.storage.setItem(STORAGE_KEYS.CUSTOM_SPEECH_PROVIDERS, JSON.stringify(providers));
    } catch (e) {
      console.error("Error setting custom STT providers:", e);
    }
  }

  add(fields: NewSttProvider): CurlProvider | undefined {
    try {
      const record: CurlProvider = {
        curl: fields.curl,
        streaming: false,
        responseContentPath: fields.responseContentPath,
        id: `custom-stt-${this.now()}`,
        isCustom: true,
      };
      this.save([...this.list(), record]);
      return record;
    } catch (e) {
      console.error("Error adding custom STT provider:", e);
      return undefined;
    }
  }

  update(id: string, changes: Partial<NewSttProvider>): boolean {
    try {
      const list = this.list();
      const i = list.findIndex((p) => p.id === id);
      if (i < 0) return false;
      list[i] = { ...list[i], ...changes, id, isCustom: true };
      this.save(list);
      return true;
    } catch (e) {
      console.error("Error updating custom STT provider:", e);
      return false;
    }
  }

  remove(id: string): boolean {
    try {
      const list = this.list();
      const kept = list.filter((p) => p.id !== id);
      if (kept.length === list.length) return false;
      this.save(kept);
      return true;
    } catch (e) {
      console.error("Error removing custom STT provider:", e);
      return false;
    }
  }
}
