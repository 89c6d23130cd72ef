// Readers of the stored settings: every one falls back to its default on an absent, corrupt or
// partial value, and none of them throws.
import { DEFAULT_SCREENSHOT_PROMPT, STORAGE_KEYS } from "./keys";
import type { SettingsStorage } from "./storage";

export type ThemeName = "light" | "dark" | "system";
export const DEFAULT_THEME: ThemeName = "dark";
export const DEFAULT_TRANSPARENCY = 10;

export type CursorType = "invisible" | "default" | "auto";

export interface Customizable {
  appIcon: { isVisible: boolean };
  alwaysOnTop: { isEnabled: boolean };
  autostart: { isEnabled: boolean };
  cursor: { type: CursorType };
}

export const DEFAULT_CUSTOMIZABLE: Customizable = Object.freeze({
  appIcon: Object.freeze({ isVisible: true }),
  alwaysOnTop: Object.freeze({ isEnabled: false }),
  autostart: Object.freeze({ isEnabled: true }),
  cursor: Object.freeze({ type: "invisible" as CursorType }),
}) as Customizable;

export interface ScreenshotConfig {
  mode: "manual" | "auto";
  autoPrompt: string;
  enabled: boolean;
}

export const DEFAULT_SCREENSHOT_CONFIG: ScreenshotConfig = Object.freeze({
  mode: "manual",
  autoPrompt: DEFAULT_SCREENSHOT_PROMPT,
  enabled: true,
}) as ScreenshotConfig;

export interface AudioDeviceChoice {
  id: string;
  name: string;
}
export interface SelectedAudioDevices {
  input: AudioDeviceChoice;
  output: AudioDeviceChoice;
}
export const DEFAULT_SELECTED_AUDIO_DEVICES: SelectedAudioDevices = Object.freeze({
  input: Object.freeze({ id: "", name: "" }),
  output: Object.freeze({ id: "", name: "" }),
}) as SelectedAudioDevices;

export interface ResponseSettings {
  /** A response length id; an id that names no length (from another version) is kept and adds nothing. */
  responseLength: string;
  language: string;
  autoScroll: boolean;
}
export const DEFAULT_RESPONSE_SETTINGS: ResponseSettings = Object.freeze({ responseLength: "auto", language: "english", autoScroll: true }) as ResponseSettings;

export function isObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

/** Parses a stored JSON text; logs and answers undefined when it does not parse. */
export function parseJson(text: string | null, failure: string): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch (e) {
    console.warn(failure, e);
    return undefined;
  }
}

export function readTheme(storage: SettingsStorage): ThemeName {
  return parseTheme(storage.getItem(STORAGE_KEYS.THEME)) ?? DEFAULT_THEME;
}

export function parseTheme(v: string | null): ThemeName | undefined {
  return v === "light" || v === "dark" || v === "system" ? v : undefined;
}

/** A decimal integer text, clamped to 0..100; anything else is no value. */
export function parseTransparency(v: string | null | undefined): number | undefined {
  if (v === null || v === undefined) return undefined;
  const n = parseInt(v, 10);
  if (!Number.isFinite(n)) return undefined;
  return clampTransparency(n);
}

export function clampTransparency(n: number): number {
  if (!Number.isFinite(n)) return DEFAULT_TRANSPARENCY;
  return Math.min(100, Math.max(0, Math.round(n)));
}

export function readTransparency(storage: SettingsStorage): number {
  return parseTransparency(storage.getItem(STORAGE_KEYS.TRANSPARENCY)) ?? DEFAULT_TRANSPARENCY;
}

function readBool(v: unknown, fallback: boolean): boolean {
  return typeof v === "boolean" ? v : fallback;
}

export function mergeCustomizable(stored: unknown): Customizable {
  const s = isObject(stored) ? stored : {};
  const group = (k: string) => (isObject(s[k]) ? (s[k] as Record<string, unknown>) : undefined);
  const cursorType = group("cursor")?.type;
  return {
    appIcon: { isVisible: readBool(group("appIcon")?.isVisible, DEFAULT_CUSTOMIZABLE.appIcon.isVisible) },
    alwaysOnTop: { isEnabled: readBool(group("alwaysOnTop")?.isEnabled, DEFAULT_CUSTOMIZABLE.alwaysOnTop.isEnabled) },
    autostart: { isEnabled: readBool(group("autostart")?.isEnabled, DEFAULT_CUSTOMIZABLE.autostart.isEnabled) },
    cursor: { type: cursorType === "invisible" || cursorType === "default" || cursorType === "auto" ? cursorType : DEFAULT_CUSTOMIZABLE.cursor.type },
  };
}

export interface CustomizableRead {
  value: Customizable;
  /** Nothing stored yet. */
  absent: boolean;
  /** Stored, but written before the autostart group existed. */
  lacksAutostart: boolean;
}

export function readCustomizable(storage: SettingsStorage): CustomizableRead {
  const text = storage.getItem(STORAGE_KEYS.CUSTOMIZABLE);
  if (text === null) return { value: mergeCustomizable(undefined), absent: true, lacksAutostart: false };
  const parsed = parseJson(text, "Failed to get customizable state:");
  return {
    value: mergeCustomizable(parsed),
    absent: false,
    lacksAutostart: isObject(parsed) && !isObject(parsed.autostart),
  };
}

/** Screenshot settings: undefined when absent or unreadable (the caller keeps what it has). */
export function readScreenshotConfig(storage: SettingsStorage): ScreenshotConfig | undefined {
  const parsed = parseJson(storage.getItem(STORAGE_KEYS.SCREENSHOT_CONFIG), "Failed to parse screenshot configuration");
  if (!isObject(parsed)) return undefined;
  const mode = parsed.mode === "auto" || parsed.mode === "manual" ? parsed.mode : "manual";
  return {
    mode,
    autoPrompt: typeof parsed.autoPrompt === "string" && parsed.autoPrompt ? parsed.autoPrompt : DEFAULT_SCREENSHOT_PROMPT,
    enabled: "enabled" in parsed ? Boolean(parsed.enabled) : false,
  };
}

export function readSelectedAudioDevices(storage: SettingsStorage): SelectedAudioDevices | undefined {
  const parsed = parseJson(storage.getItem(STORAGE_KEYS.SELECTED_AUDIO_DEVICES), "Failed to parse selected audio devices");
  if (!isObject(parsed)) return undefined;
  const dev = (v: unknown): AudioDeviceChoice => {
    const o = isObject(v) ? v : {};
    return { id: typeof o.id === "string" ? o.id : "", name: typeof o.name === "string" ? o.name : "" };
  };
  return { input: dev(parsed.input), output: dev(parsed.output) };
}

export function readResponseSettings(storage: SettingsStorage): ResponseSettings {
  const parsed = parseJson(storage.getItem(STORAGE_KEYS.RESPONSE_SETTINGS), "Failed to get response settings:");
  const o = isObject(parsed) ? parsed : {};
  return {
    responseLength: typeof o.responseLength === "string" && o.responseLength ? o.responseLength : DEFAULT_RESPONSE_SETTINGS.responseLength,
    language: typeof o.language === "string" && o.language ? o.language : DEFAULT_RESPONSE_SETTINGS.language,
    autoScroll: readBool(o.autoScroll, DEFAULT_RESPONSE_SETTINGS.autoScroll),
  };
}

export function readHostedEnabled(storage: SettingsStorage): boolean {
  return storage.getItem(STORAGE_KEYS.Halvora_API_ENABLED) === "true";
}

export function readSupportsImages(storage: SettingsStorage): boolean {
  const v = storage.getItem(STORAGE_KEYS.SUPPORTS_IMAGES);
  return v === null ? true : v === "true";
}
