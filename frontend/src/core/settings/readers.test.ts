import { describe, expect, it, vi } from "vitest";
import { STORAGE_KEYS } from "./keys";
import {
  readCustomizable,
  readHostedEnabled,
  readResponseSettings,
  readScreenshotConfig,
  readSelectedAudioDevices,
  readSupportsImages,
  readTheme,
  readTransparency,
} from "./readers";
import { MemoryStorageGroup } from "./storage";

function storageWith(values: Record<string, string>) {
  const s = new MemoryStorageGroup(false).window();
  for (const [k, v] of Object.entries(values)) s.setItem(k, v);
  return s;
}

describe("STORAGE_KEYS", () => {
  it("lists the eighteen keys in order", () => {
    expect(Object.values(STORAGE_KEYS)).toEqual([
      "theme",
      "transparency",
      "system_prompt",
      "selected_system_prompt_id",
      "screenshot_config",
      "curl_custom_ai_providers",
      "curl_custom_speech_providers",
      "curl_selected_ai_provider",
      "curl_selected_stt_provider",
      "system_audio_context",
      "system_audio_quick_actions",
      "customizable",
      "Halvora_api_enabled",
      "shortcuts",
      "autostart_initialized",
      "selected_audio_devices",
      "response_settings",
      "supports_images",
    ]);
  });
});

describe("readers", () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});

  it.each([
    [{}, "dark"],
    [{ theme: "light" }, "light"],
    [{ theme: "system" }, "system"],
    [{ theme: "blue" }, "dark"],
  ])("theme %j", (values, want) => {
    expect(readTheme(storageWith(values))).toBe(want);
  });

  it.each([
    [{}, 10],
    [{ transparency: "35" }, 35],
    [{ transparency: "abc" }, 10],
    [{ transparency: "" }, 10],
    [{ transparency: "150" }, 100],
    [{ transparency: "-5" }, 0],
    [{ transparency: "42.9" }, 42],
  ])("transparency %j", (values, want) => {
    expect(readTransparency(storageWith(values))).toBe(want);
  });

  it.each([
    ["absent", {}, { value: { appIcon: { isVisible: true }, alwaysOnTop: { isEnabled: false }, autostart: { isEnabled: true }, cursor: { type: "invisible" } }, absent: true, lacksAutostart: false }],
    [
      "older value without autostart",
      { customizable: JSON.stringify({ appIcon: { isVisible: false }, alwaysOnTop: { isEnabled: true }, cursor: { type: "default" } }) },
      { value: { appIcon: { isVisible: false }, alwaysOnTop: { isEnabled: true }, autostart: { isEnabled: true }, cursor: { type: "default" } }, absent: false, lacksAutostart: true },
    ],
    [
      "corrupt",
      { customizable: "{oops" },
      { value: { appIcon: { isVisible: true }, alwaysOnTop: { isEnabled: false }, autostart: { isEnabled: true }, cursor: { type: "invisible" } }, absent: false, lacksAutostart: false },
    ],
    [
      "wrong member types",
      { customizable: JSON.stringify({ appIcon: { isVisible: "no" }, autostart: { isEnabled: false }, cursor: { type: "blink" } }) },
      { value: { appIcon: { isVisible: true }, alwaysOnTop: { isEnabled: false }, autostart: { isEnabled: false }, cursor: { type: "invisible" } }, absent: false, lacksAutostart: false },
    ],
  ])("customizable %s", (_n, values, want) => {
    expect(readCustomizable(storageWith(values))).toEqual(want);
  });

  it.each([
    ["absent", {}, undefined],
    ["corrupt", { screenshot_config: "nope" }, undefined],
    ["not an object", { screenshot_config: "[1]" }, undefined],
    ["partial", { screenshot_config: '{"mode":"auto"}' }, { mode: "auto", autoPrompt: "Analyze this screenshot and provide insights", enabled: false }],
    ["whole", { screenshot_config: '{"mode":"manual","autoPrompt":"p","enabled":true}' }, { mode: "manual", autoPrompt: "p", enabled: true }],
  ])("screenshot config %s", (_n, values, want) => {
    expect(readScreenshotConfig(storageWith(values))).toEqual(want);
  });

  it.each([
    [{}, undefined],
    [{ selected_audio_devices: "x" }, undefined],
    [{ selected_audio_devices: '{"input":{"id":"a","name":"A"}}' }, { input: { id: "a", name: "A" }, output: { id: "", name: "" } }],
  ])("audio devices %j", (values, want) => {
    expect(readSelectedAudioDevices(storageWith(values))).toEqual(want);
  });

  it.each([
    [{}, { responseLength: "auto", language: "english", autoScroll: true }],
    [{ response_settings: '{"responseLength":"short"}' }, { responseLength: "short", language: "english", autoScroll: true }],
    [{ response_settings: '{"responseLength":"huge","autoScroll":false}' }, { responseLength: "huge", language: "english", autoScroll: false }],
    [{ response_settings: '{"responseLength":"","language":"","autoScroll":null}' }, { responseLength: "auto", language: "english", autoScroll: true }],
    [{ response_settings: "]" }, { responseLength: "auto", language: "english", autoScroll: true }],
  ])("response settings %j", (values, want) => {
    expect(readResponseSettings(storageWith(values))).toEqual(want);
  });

  it.each([
    [{}, false, true],
    [{ Halvora_api_enabled: "true", supports_images: "false" }, true, false],
    [{ Halvora_api_enabled: "yes", supports_images: "true" }, false, true],
  ])("hosted mode and image flag %j", (values, hosted, images) => {
    const s = storageWith(values);
    expect(readHostedEnabled(s)).toBe(hosted);
    expect(readSupportsImages(s)).toBe(images);
  });
});
