// What the overlay needs from modules of the settings and data layers.
import { STORAGE_KEYS } from "../core/settings/keys";
import { browserStorage } from "../core/settings/storage";

/** The stored shortcut configuration as the back end reads it. */
export function getShortcutsConfig(): { bindings: Record<string, unknown> } {
  const raw = browserStorage.getItem(STORAGE_KEYS.SHORTCUTS);
  if (!raw) return { bindings: {} };
  try {
    const v = JSON.parse(raw) as { bindings?: unknown };
    const bindings = v && typeof v === "object" && v.bindings && typeof v.bindings === "object" ? (v.bindings as Record<string, unknown>) : {};
    return { ...v, bindings };
  } catch (e) {
    console.error("Failed to get shortcuts config:", e);
    return { bindings: {} };
  }
}
