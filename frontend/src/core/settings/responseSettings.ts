// The stored response settings (length, language, auto-scroll), read and written whole.
import type { ResponseLengthId } from "../engines/compose";
import { STORAGE_KEYS } from "./keys";
import { DEFAULT_RESPONSE_SETTINGS, readResponseSettings, type ResponseSettings } from "./readers";
import { browserStorage, type SettingsStorage } from "./storage";

export { DEFAULT_RESPONSE_SETTINGS, type ResponseSettings };

export function getResponseSettings(storage: SettingsStorage = browserStorage): ResponseSettings {
  return readResponseSettings(storage);
}

export function saveResponseSettings(settings: ResponseSettings, storage: SettingsStorage = browserStorage): void {
  try {
    storage.setItem(STORAGE_KEYS.RESPONSE_SETTINGS, JSON.stringify(settings));
  } catch (e) {
    console.error("Failed to save response settings:", e);
  }
}

function update(patch: Partial<ResponseSettings>, storage: SettingsStorage): ResponseSettings {
  const next = { ...getResponseSettings(storage), ...patch };
  saveResponseSettings(next, storage);
  return next;
}

export const setResponseLength = (responseLength: ResponseLengthId, storage: SettingsStorage = browserStorage) => update({ responseLength }, storage);
export const setResponseLanguage = (language: string, storage: SettingsStorage = browserStorage) => update({ language }, storage);
export const setAutoScroll = (autoScroll: boolean, storage: SettingsStorage = browserStorage) => update({ autoScroll }, storage);
