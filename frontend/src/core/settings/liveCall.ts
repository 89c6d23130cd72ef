// The live call's own settings: detection tuning, quick actions and the call's context. Readers
// fall back to their defaults on an absent or corrupt value; writers log a failed write.
import { DEFAULT_VAD_CONFIG, type VadConfig } from "../host/commands";
import { DEFAULT_QUICK_ACTIONS, STORAGE_KEYS, VAD_CONFIG_KEY } from "./keys";
import { isObject, parseJson } from "./readers";
import type { SettingsStorage } from "./storage";

export interface SystemAudioContext {
  useSystemPrompt: boolean;
  contextContent: string;
}
export const DEFAULT_SYSTEM_AUDIO_CONTEXT: SystemAudioContext = Object.freeze({ useSystemPrompt: true, contextContent: "" });

export function readSystemAudioContext(storage: SettingsStorage): SystemAudioContext {
  const parsed = parseJson(storage.getItem(STORAGE_KEYS.SYSTEM_AUDIO_CONTEXT), "Failed to load system audio context:");
  const o = isObject(parsed) ? parsed : {};
  return {
    useSystemPrompt: typeof o.useSystemPrompt === "boolean" ? o.useSystemPrompt : DEFAULT_SYSTEM_AUDIO_CONTEXT.useSystemPrompt,
    contextContent: typeof o.contextContent === "string" ? o.contextContent : DEFAULT_SYSTEM_AUDIO_CONTEXT.contextContent,
  };
}

export function writeSystemAudioContext(storage: SettingsStorage, context: SystemAudioContext): void {
  const { useSystemPrompt, contextContent } = context;
  try {
    storage.setItem(STORAGE_KEYS.SYSTEM_AUDIO_CONTEXT, JSON.stringify({ useSystemPrompt, contextContent }));
  } catch (e) {
    console.error("Failed to save context settings:", e);
  }
}

/** The stored tuning over the defaults, member by member. */
export function readVadConfig(storage: SettingsStorage): VadConfig {
  const raw = storage.getItem(VAD_CONFIG_KEY);
  if (raw === null) return { ...DEFAULT_VAD_CONFIG };
  try {
    const parsed: unknown = JSON.parse(raw);
    if (isObject(parsed)) return { ...DEFAULT_VAD_CONFIG, ...(parsed as Partial<VadConfig>) };
  } catch (e) {
    console.error("Failed to load VAD config:", e);
  }
  return { ...DEFAULT_VAD_CONFIG };
}

export function writeVadConfig(storage: SettingsStorage, config: VadConfig): void {
  storage.setItem(VAD_CONFIG_KEY, JSON.stringify(config));
}

/** The stored list without its non-text entries; the defaults when absent or corrupt. */
export function readQuickActions(storage: SettingsStorage): string[] {
  const raw = storage.getItem(STORAGE_KEYS.SYSTEM_AUDIO_QUICK_ACTIONS);
  if (raw === null) return [...DEFAULT_QUICK_ACTIONS];
  try {
    const parsed: unknown = JSON.parse(raw);
    if (Array.isArray(parsed)) return parsed.filter((t): t is string => typeof t === "string");
  } catch (e) {
    console.error("Failed to load quick actions:", e);
  }
  return [...DEFAULT_QUICK_ACTIONS];
}

export function writeQuickActions(storage: SettingsStorage, list: string[]): void {
  try {
    storage.setItem(STORAGE_KEYS.SYSTEM_AUDIO_QUICK_ACTIONS, JSON.stringify(list));
  } catch (e) {
    console.error("Failed to save quick actions:", e);
  }
}
