import { describe, expect, it, vi } from "vitest";
import { DEFAULT_VAD_CONFIG } from "../host/commands";
import { readQuickActions, readSystemAudioContext, readVadConfig, writeQuickActions, writeSystemAudioContext, writeVadConfig } from "./liveCall";
import { MemoryStorageGroup, type SettingsStorage } from "./storage";

function storageWith(values: Record<string, string>) {
  const s = new MemoryStorageGroup(false).window();
  for (const [k, v] of Object.entries(values)) s.setItem(k, v);
  return s;
}

const DEFAULT_ACTIONS = ["What should I say?", "Follow-up questions", "Fact-check", "Recap"];

describe("live-call settings", () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});

  it.each([
    ["absent", {}, { useSystemPrompt: true, contextContent: "" }],
    ["partial", { system_audio_context: '{"contextContent":"c"}' }, { useSystemPrompt: true, contextContent: "c" }],
    ["wrong member types", { system_audio_context: '{"useSystemPrompt":"no","contextContent":3}' }, { useSystemPrompt: true, contextContent: "" }],
    ["corrupt", { system_audio_context: "{nope" }, { useSystemPrompt: true, contextContent: "" }],
    ["whole", { system_audio_context: '{"useSystemPrompt":false,"contextContent":"deal"}' }, { useSystemPrompt: false, contextContent: "deal" }],
  ])("context %s", (_n, values, want) => {
    expect(readSystemAudioContext(storageWith(values))).toEqual(want);
  });

  it.each([
    ["absent", {}, { ...DEFAULT_VAD_CONFIG }],
    ["corrupt", { vad_config: "{nope" }, { ...DEFAULT_VAD_CONFIG }],
    ["not an object", { vad_config: "[1]" }, { ...DEFAULT_VAD_CONFIG }],
    ["partial", { vad_config: '{"enabled":false,"silence_chunks":10}' }, { ...DEFAULT_VAD_CONFIG, enabled: false, silence_chunks: 10 }],
  ])("detection tuning %s", (_n, values, want) => {
    expect(readVadConfig(storageWith(values))).toEqual(want);
  });

  it.each([
    ["absent", {}, DEFAULT_ACTIONS],
    ["corrupt", { system_audio_quick_actions: "[" }, DEFAULT_ACTIONS],
    ["not a list", { system_audio_quick_actions: '{"a":1}' }, DEFAULT_ACTIONS],
    ["with entries that are not texts", { system_audio_quick_actions: '["Pricing?",3,null]' }, ["Pricing?"]],
    ["empty", { system_audio_quick_actions: "[]" }, []],
  ])("quick actions %s", (_n, values, want) => {
    expect(readQuickActions(storageWith(values))).toEqual(want);
  });

  it("reads back what it writes", () => {
    const s = storageWith({});
    const tuning = { ...DEFAULT_VAD_CONFIG, enabled: false };
    writeVadConfig(s, tuning);
    writeQuickActions(s, ["Recap"]);
    writeSystemAudioContext(s, { useSystemPrompt: false, contextContent: "deal" });
    expect([readVadConfig(s), readQuickActions(s), readSystemAudioContext(s)]).toEqual([tuning, ["Recap"], { useSystemPrompt: false, contextContent: "deal" }]);
  });

  it("a failed write is logged, never thrown", () => {
    const full: SettingsStorage = {
      ...storageWith({}),
      setItem: () => {
        throw new Error("quota");
      },
    };
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    writeQuickActions(full, ["Recap"]);
    writeSystemAudioContext(full, { useSystemPrompt: true, contextContent: "" });
    expect(error.mock.calls.map((c) => c[0])).toEqual(["Failed to save quick actions:", "Failed to save context settings:"]);
  });
});
