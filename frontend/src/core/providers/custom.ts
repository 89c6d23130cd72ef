import { parseCurl } from "../curl/parser";
import { STORAGE_KEYS } from "../settings/keys";
import type { SettingsStorage } from "../settings/storage";
import type { CurlProvider } from "./types";

export type ProviderKind = "AI" | "STT";

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

/** The custom providers offered from a stored list: only entries whose template parses, marked custom. */
export function readCustomProviders(text: string | null, kind: ProviderKind): CurlProvider[] {
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    console.warn(`Failed to parse custom ${kind} providers`, e);
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: CurlProvider[] = [];
  for (const entry of parsed) {
    // An entry without an id could never be selected again: leave it out of the pickers.
    if (!isRecord(entry) || typeof entry.curl !== "string" || entry.id === undefined || entry.id === null || String(entry.id) === "") continue;
    const curl = kind === "STT" ? entry.curl.replace(/AUDIO_BASE64/g, "AUDIO") : entry.curl;
    if (!parseCurl(curl).ok) continue;
    out.push({
      ...(entry as unknown as CurlProvider),
      id: String(entry.id),
      curl,
      responseContentPath: typeof entry.responseContentPath === "string" ? entry.responseContentPath : "",
      streaming: Boolean(entry.streaming),
      isCustom: true,
    });
  }
  return out;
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
