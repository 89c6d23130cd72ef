// The shortcut actions, their default keys, the stored configuration and the key-text rules.
import type { ShortcutAction, ShortcutBinding, ShortcutsConfig } from "../../../core/host/commands";
import { getPlatform, type Platform } from "../../../core/platform";
import { STORAGE_KEYS } from "../../../core/settings/keys";
import { browserStorage, type SettingsStorage } from "../../../core/settings/storage";

export const MOVE_WINDOW = "move_window";

const action = (id: string, name: string, description: string, mac: string, other: string): ShortcutAction => ({
  id,
  name,
  description,
  defaultKey: { macos: mac, windows: other, linux: other },
});

export const SHORTCUT_ACTIONS: readonly ShortcutAction[] = Object.freeze([
  action("toggle_dashboard", "Toggle Dashboard", "Open/Close the dashboard window", "cmd+shift+d", "ctrl+shift+d"),
  action("toggle_window", "Toggle Window", "Show/Hide the main window", "cmd+backslash", "ctrl+backslash"),
  action("focus_input", "Refocus Input Box", "Bring Halvora forward and place the cursor in the input area", "cmd+shift+i", "ctrl+shift+i"),
  action(MOVE_WINDOW, "Move Window", "Move overlay with arrow keys (hold to move continuously)", "cmd", "ctrl"),
  action("system_audio", "System Audio", "Toggle system audio capture", "cmd+shift+m", "ctrl+shift+m"),
  action("audio_recording", "Voice Input", "Start voice recording", "cmd+shift+a", "ctrl+shift+a"),
  action("screenshot", "Screenshot", "Capture screenshot", "cmd+shift+s", "ctrl+shift+s"),
]);

export const MODIFIERS = ["cmd", "ctrl", "alt", "shift"] as const;
const MODIFIER_SET = new Set<string>(MODIFIERS);
const NAMED_KEYS = [
  "space", "return", "enter", "tab", "backspace", "delete", "esc", "escape", "up", "down", "left", "right",
  "backslash", "slash", "comma", "period", "minus", "equal", "plus", "bracketleft", "bracketright", "semicolon", "quote", "grave",
];
const ALLOWED = new Set<string>([
  ...MODIFIERS,
  ..."abcdefghijklmnopqrstuvwxyz".split(""),
  ..."0123456789".split(""),
  ...Array.from({ length: 12 }, (_, i) => `f${i + 1}`),
  ...NAMED_KEYS,
]);
export const ARROWS = ["up", "down", "left", "right"] as const;

function parts(key: string): string[] {
  return key
    .toLowerCase()
    .split("+")
    .map((p) => p.trim());
}

export function isModifier(part: string): boolean {
  return MODIFIER_SET.has(part);
}

export function isValidShortcutKey(key: string): boolean {
  const p = parts(key);
  return p.length >= 2 && p.some(isModifier) && p.every((x) => ALLOWED.has(x));
}

/**
 * Whether the back end takes the key as a global shortcut: it takes every press of the key in
 * every program, so it needs a modifier besides Shift, or a function key, which types nothing.
 */
export function isGlobalShortcutKey(key: string): boolean {
  const p = parts(key);
  return p.some((x) => x === "cmd" || x === "ctrl" || x === "alt") || p.some((x) => /^f([1-9]|1[0-9]|2[0-4])$/.test(x));
}

export function formatShortcutKey(key: string): string {
  if (!key) return "";
  return key
    .split("+")
    .map((p) => (p ? p[0].toUpperCase() + p.slice(1) : p))
    .join(" + ");
}

export function getDefaultShortcutKey(actionId: string, platform: Platform = getPlatform(), actions: readonly ShortcutAction[] = SHORTCUT_ACTIONS): string {
  return actions.find((a) => a.id === actionId)?.defaultKey[platform] ?? "";
}

export function getDefaultShortcutsConfig(platform: Platform = getPlatform()): ShortcutsConfig {
  const bindings: Record<string, ShortcutBinding> = {};
  for (const a of SHORTCUT_ACTIONS) bindings[a.id] = { action: a.id, key: a.defaultKey[platform] ?? "", enabled: true };
  return { bindings, customActions: [] };
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

function readBinding(id: string, v: unknown): ShortcutBinding | undefined {
  if (!isRecord(v) || typeof v.key !== "string") return undefined;
  return { action: typeof v.action === "string" ? v.action : id, key: v.key, enabled: v.enabled !== false };
}

function readAction(v: unknown): ShortcutAction | undefined {
  if (!isRecord(v) || typeof v.id !== "string" || !v.id) return undefined;
  const dk = isRecord(v.defaultKey) ? v.defaultKey : {};
  const defaultKey: Partial<Record<Platform, string>> = {};
  for (const p of ["macos", "windows", "linux"] as const) if (typeof dk[p] === "string") defaultKey[p] = dk[p] as string;
  return { id: v.id, name: typeof v.name === "string" ? v.name : v.id, description: typeof v.description === "string" ? v.description : "", defaultKey };
}

/** The stored bindings laid over the defaults, with the stored custom actions. */
export function getShortcutsConfig(storage: SettingsStorage = browserStorage, platform: Platform = getPlatform()): ShortcutsConfig {
  const defaults = getDefaultShortcutsConfig(platform);
  const text = storage.getItem(STORAGE_KEYS.SHORTCUTS);
  if (text === null) return defaults;
  try {
    const parsed: unknown = JSON.parse(text);
    if (!isRecord(parsed)) throw new Error("not an object");
    const bindings = { ...defaults.bindings };
    if (isRecord(parsed.bindings)) {
      for (const [id, v] of Object.entries(parsed.bindings)) {
        const b = readBinding(id, v);
        if (b) bindings[id] = b;
      }
    }
    const customActions = Array.isArray(parsed.customActions) ? parsed.customActions.map(readAction).filter((a): a is ShortcutAction => !!a) : [];
    return { bindings, customActions };
  } catch (e) {
    console.error("Failed to get shortcuts config:", e);
    return defaults;
  }
}

export function saveShortcutsConfig(config: ShortcutsConfig, storage: SettingsStorage = browserStorage): void {
  try {
    storage.setItem(STORAGE_KEYS.SHORTCUTS, JSON.stringify(config));
  } catch (e) {
    console.error("Failed to save shortcuts config:", e);
  }
}

export function setShortcutBinding(actionId: string, key: string, enabled = true, storage: SettingsStorage = browserStorage, platform: Platform = getPlatform()): ShortcutsConfig {
  const config = getShortcutsConfig(storage, platform);
  config.bindings = { ...config.bindings, [actionId]: { action: actionId, key, enabled } };
  saveShortcutsConfig(config, storage);
  return config;
}

export function resetShortcutsConfig(storage: SettingsStorage = browserStorage, platform: Platform = getPlatform()): ShortcutsConfig {
  const config = getDefaultShortcutsConfig(platform);
  saveShortcutsConfig(config, storage);
  return config;
}

export function getAllShortcutActions(storage: SettingsStorage = browserStorage, platform: Platform = getPlatform()): ShortcutAction[] {
  return [...SHORTCUT_ACTIONS, ...getShortcutsConfig(storage, platform).customActions];
}

const ALIASES: Record<string, string> = { escape: "esc", enter: "return" };

/** One key text in a comparable form: lower case, aliases folded, modifiers first in a fixed order. */
export function normalizeShortcutKey(key: string): string {
  const p = parts(key).filter(Boolean).map((x) => ALIASES[x] ?? x);
  const mods = MODIFIERS.filter((m) => p.includes(m));
  const rest = p.filter((x) => !isModifier(x));
  return [...mods, ...rest].join("+");
}

/** The combinations a binding really grabs: Move Window's modifiers with each arrow key. */
export function effectiveKeys(actionId: string, key: string): string[] {
  if (!key.trim()) return [];
  if (actionId === MOVE_WINDOW) return ARROWS.map((a) => normalizeShortcutKey(`${key}+${a}`));
  return [normalizeShortcutKey(key)];
}

/** The other enabled actions that would grab any combination the given key grabs for this action. */
export function findShortcutConflicts(key: string, actionId: string, bindings: Record<string, ShortcutBinding>, actions: readonly ShortcutAction[]): ShortcutAction[] {
  const mine = new Set(effectiveKeys(actionId, key));
  if (mine.size === 0) return [];
  const out: ShortcutAction[] = [];
  for (const [id, b] of Object.entries(bindings)) {
    if (id === actionId || !b.enabled) continue;
    if (!effectiveKeys(id, b.key).some((k) => mine.has(k))) continue;
    out.push(actions.find((a) => a.id === id) ?? { id, name: id, description: "", defaultKey: {} });
  }
  return out;
}
