import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeStore, twoWindows, WIN, LINUX } from "../../../tests/unit/appStoreRig";
import { installFake, settle } from "../../../tests/unit/helpers";
import type { FakeHost } from "../host/fake";
import { MemoryStorageGroup } from "../settings/storage";
import { customCurlProblem } from "../providers/custom";

let fake: FakeHost;
beforeEach(() => {
  fake = installFake({ label: "main" });
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("AppStore start-up", () => {
  it("first start with empty storage: defaults, window settings, autostart once", async () => {
    const storage = new MemoryStorageGroup().window();
    const { store, root } = makeStore(storage);
    await store.start();
    await settle();
    const s = store.getState();
    expect(s.customizable).toEqual({ appIcon: { isVisible: true }, alwaysOnTop: { isEnabled: false }, autostart: { isEnabled: true }, cursor: { type: "invisible" } });
    expect(s.HalvoraApiEnabled).toBe(false);
    expect(s.supportsImages).toBe(true);
    expect(s.allAiProviders).toHaveLength(10);
    expect(s.allSttProviders).toHaveLength(9);
    expect(root.style.getPropertyValue("--cursor-type")).toBe("none");
    expect(JSON.parse(storage.getItem("customizable")!)).toEqual(s.customizable);
    expect(storage.getItem("autostart_initialized")).toBe("true");
    expect(fake.callsTo("plugin:autostart|enable")).toHaveLength(1);
    expect(fake.callsTo("set_app_icon_visibility")).toEqual([{ visible: true }]);
    expect(fake.callsTo("set_always_on_top")).toEqual([{ enabled: false }]);
    // Analytics key is empty: nothing is captured.
    expect(fake.callsTo("plugin:posthog|capture")).toEqual([]);
    store.stop();

    // The next start does not switch autostart again.
    const again = makeStore(storage).store;
    await again.start();
    expect(fake.callsTo("plugin:autostart|enable")).toHaveLength(1);
    again.stop();
  });

  it("a failing first-run autostart leaves the flag unset", async () => {
    fake.on("plugin:autostart|enable", { error: "no autostart" });
    const storage = new MemoryStorageGroup().window();
    const { store } = makeStore(storage);
    await store.start();
    expect(storage.getItem("autostart_initialized")).toBeNull();
    store.stop();
  });

  it.each([
    ["main", WIN, "invisible", "none"],
    ["main", WIN, "auto", "auto"],
    ["main", LINUX, "invisible", "default"],
    ["dashboard", WIN, "invisible", "default"],
  ])("cursor in %s on %s with %s is %s", async (label, platform, type, want) => {
    const storage = new MemoryStorageGroup().window();
    storage.setItem("customizable", JSON.stringify({ cursor: { type }, autostart: { isEnabled: true } }));
    const { store, root } = makeStore(storage, label, platform);
    await store.start();
    expect(root.style.getPropertyValue("--cursor-type")).toBe(want);
    store.stop();
  });

  it("loads the stored settings in order and writes back an old customizable value", async () => {
    const storage = new MemoryStorageGroup().window();
    storage.setItem("screenshot_config", '{"mode":"auto"}');
    storage.setItem("curl_custom_ai_providers", JSON.stringify([{ id: "mine", curl: "curl https://a.example -d '{}'", responseContentPath: "t", streaming: true }, { id: "bad", curl: "curl 'x" }]));
    storage.setItem("curl_selected_ai_provider", JSON.stringify({ provider: "mine", variables: { model: "m" } }));
    storage.setItem("curl_selected_stt_provider", "{broken");
    storage.setItem("system_prompt", "Be brief.");
    storage.setItem("customizable", JSON.stringify({ appIcon: { isVisible: false }, alwaysOnTop: { isEnabled: true }, cursor: { type: "default" } }));
    storage.setItem("Halvora_api_enabled", "false");
    storage.setItem("selected_audio_devices", JSON.stringify({ input: { id: "i", name: "Mic" }, output: { id: "o", name: "Out" } }));
    const { store } = makeStore(storage);
    await store.start();
    const s = store.getState();
    expect(s.screenshotConfiguration).toEqual({ mode: "auto", autoPrompt: "Analyze this screenshot and provide insights", enabled: false });
    expect(s.customAiProviders.map((p) => p.id)).toEqual(["mine"]);
    expect(s.allAiProviders.map((p) => p.id).slice(-1)).toEqual(["mine"]);
    expect(s.selectedAIProvider).toEqual({ provider: "mine", variables: { model: "m" } });
    expect(s.selectedSttProvider).toEqual({ provider: "", variables: {} });
    expect(s.systemPrompt).toBe("Be brief.");
    expect(s.selectedAudioDevices.output.name).toBe("Out");
    expect(JSON.parse(storage.getItem("customizable")!)).toEqual({ appIcon: { isVisible: false }, alwaysOnTop: { isEnabled: true }, autostart: { isEnabled: true }, cursor: { type: "default" } });
    expect(fake.callsTo("set_app_icon_visibility")).toEqual([{ visible: false }]);
    expect(fake.callsTo("set_always_on_top")).toEqual([{ enabled: true }]);
    // The custom template has no {{IMAGE}}.
    expect(s.supportsImages).toBe(false);
    expect(storage.getItem("supports_images")).toBe("false");
    store.stop();
  });
});

describe("AppStore operations", () => {
  it("refuses an unknown provider id and changes nothing", async () => {
    const storage = new MemoryStorageGroup().window();
    const { store } = makeStore(storage);
    await store.start();
    const before = store.getState();
    await store.onSetSelectedAIProvider({ provider: "nope", variables: {} });
    await store.onSetSelectedSttProvider({ provider: "nope", variables: {} });
    expect(store.getState()).toBe(before);
    expect(console.warn).toHaveBeenCalledWith("Invalid AI provider ID: nope");
    expect(console.warn).toHaveBeenCalledWith("Invalid STT provider ID: nope");
    store.stop();
  });

  it("keeps the provider key in the credential store, never in storage", async () => {
    const storage = new MemoryStorageGroup().window();
    const { store } = makeStore(storage);
    await store.start();
    await store.onSetSelectedAIProvider({ provider: "openai", variables: { api_key: "sk-secret", model: "gpt" } });
    const text = storage.getItem("curl_selected_ai_provider")!;
    expect(text).not.toContain("sk-secret");
    expect(JSON.parse(text).variables).toEqual({ model: "gpt" });
    expect(fake.keychain.get("halvora.provider.ai.openai.api_key")).toBe("sk-secret");
    expect(store.getState().selectedAIProvider.variables.api_key).toBe("sk-secret");
    store.stop();
  });

  it("never writes an empty selection", async () => {
    const storage = new MemoryStorageGroup().window();
    const { store } = makeStore(storage);
    await store.start();
    await store.onSetSelectedAIProvider({ provider: "", variables: {} });
    expect(storage.getItem("curl_selected_ai_provider")).toBeNull();
    store.stop();
  });

  it.each([
    ["no model", null, false],
    ["a text model", JSON.stringify({ modality: "text" }), false],
    ["an image model", JSON.stringify({ modality: "text+image" }), true],
    ["unreadable settings", "__error", false],
  ])("hosted mode with %s gives image support %s", async (_n, model, want) => {
    if (model === "__error") fake.on("secure_storage_get", { error: "Failed to read storage file: x" });
    else fake.on("secure_storage_get", { value: { selected_Halvora_model: model } });
    const storage = new MemoryStorageGroup().window();
    const { store } = makeStore(storage);
    await store.start();
    await store.setHalvoraApiEnabled(true);
    expect(store.getState().supportsImages).toBe(want);
    expect(storage.getItem("supports_images")).toBe(String(want));
    expect(storage.getItem("Halvora_api_enabled")).toBe("true");
    store.stop();
  });

  it("a failing autostart switch shows and stores the previous value", async () => {
    const storage = new MemoryStorageGroup().window();
    const { store } = makeStore(storage);
    await store.start();
    fake.on("plugin:autostart|disable", { error: "denied" });
    await store.toggleAutostart(false);
    expect(store.getState().customizable.autostart.isEnabled).toBe(true);
    expect(JSON.parse(storage.getItem("customizable")!).autostart).toEqual({ isEnabled: true });
    store.stop();
  });

  it("toggles merge one group into the stored value", async () => {
    const storage = new MemoryStorageGroup().window();
    const { store } = makeStore(storage);
    await store.start();
    fake.clearCalls();
    await store.toggleAlwaysOnTop(true);
    await store.toggleAppIconVisibility(false);
    expect(JSON.parse(storage.getItem("customizable")!)).toEqual({ appIcon: { isVisible: false }, alwaysOnTop: { isEnabled: true }, autostart: { isEnabled: true }, cursor: { type: "invisible" } });
    expect(fake.callsTo("set_always_on_top")).toContainEqual({ enabled: true });
    expect(fake.callsTo("set_app_icon_visibility")).toContainEqual({ visible: false });
    store.stop();
  });

  it("follows the app-icon events", async () => {
    const storage = new MemoryStorageGroup().window();
    const { store } = makeStore(storage);
    await store.start();
    await settle();
    fake.clearCalls();
    fake.emit("handle-app-icon-on-hide", null);
    expect(fake.callsTo("set_app_icon_visibility")).toEqual([]);
    fake.emit("handle-app-icon-on-show", null);
    expect(fake.callsTo("set_app_icon_visibility")).toEqual([{ visible: true }]);
    await store.toggleAppIconVisibility(false);
    fake.clearCalls();
    fake.emit("handle-app-icon-on-hide", null);
    expect(fake.callsTo("set_app_icon_visibility")).toEqual([{ visible: false }]);
    store.stop();
    await vi.waitFor(() => expect(fake.listenerCount("handle-app-icon-on-hide")).toBe(0));
  });
});

describe("two windows on one storage", () => {
  it("a change in one reaches the other, and the writes stay bounded", async () => {
    const { group, a, b } = await twoWindows();
    await settle();
    const startWrites = group.writes.length;
    fake.clearCalls();

    await a.onSetSelectedAIProvider({ provider: "cohere", variables: { api_key: "k", model: "c" } });
    await vi.waitFor(() => expect(b.getState().selectedAIProvider).toEqual({ provider: "cohere", variables: { model: "c", api_key: "k" }, storedSecrets: ["api_key"] }));

    group.window().setItem("system_prompt", "From the prompts page");
    await vi.waitFor(() => expect([a, b].map((s) => s.getState().systemPrompt)).toEqual(["From the prompts page", "From the prompts page"]));

    // Reloads that change nothing call no window command.
    expect(fake.callsTo("set_app_icon_visibility")).toEqual([]);
    expect(fake.callsTo("set_always_on_top")).toEqual([]);
    const writes = group.writes.slice(startWrites);
    expect(writes.length).toBeLessThanOrEqual(4);
    a.stop();
    b.stop();
  });

  it("hosted mode switched in one window is followed by the other", async () => {
    const { a, b } = await twoWindows();
    await a.setHalvoraApiEnabled(true);
    await vi.waitFor(() => expect(b.getState().HalvoraApiEnabled).toBe(true));
    await a.setHalvoraApiEnabled(false);
    await vi.waitFor(() => expect(b.getState().HalvoraApiEnabled).toBe(false));
    a.stop();
    b.stop();
  });

  it("a key the credential store refuses is held for this run, reported, and kept out of storage", async () => {
    fake.on("plugin:keychain|save_item", { error: "Secret Service unavailable" });
    const storage = new MemoryStorageGroup().window();
    const { store } = makeStore(storage);
    await store.start();
    await store.onSetSelectedSttProvider({ provider: "groq", variables: { api_key: "gsk-1", model: "w" } });
    expect(JSON.parse(storage.getItem("curl_selected_stt_provider")!)).toEqual({ provider: "groq", variables: { model: "w" } });
    expect(store.getState().unsavedSecrets.STT).toEqual(["api_key"]);
    await store.loadData();
    expect(store.getState().selectedSttProvider.variables).toEqual({ model: "w", api_key: "gsk-1" });
    store.stop();
  });

  it("a window-setting change in one is applied once by the other", async () => {
    const { group, a, b } = await twoWindows();
    await settle();
    fake.clearCalls();
    await a.toggleAlwaysOnTop(true);
    await vi.waitFor(() => expect(b.getState().customizable.alwaysOnTop.isEnabled).toBe(true));
    const onTop = fake.callsTo("set_always_on_top");
    // a: the toggle itself and its state change; b: its reload. Then quiet.
    expect(onTop.length).toBeLessThanOrEqual(3);
    const n = group.writes.length;
    await settle(10);
    expect(group.writes.length).toBe(n);
    a.stop();
    b.stop();
  });

  it("the image flag follows the other window", async () => {
    const group = new MemoryStorageGroup();
    const b = makeStore(group.window()).store;
    await b.start();
    group.window().setItem("supports_images", "false");
    await vi.waitFor(() => expect(b.getState().supportsImages).toBe(false));
    b.stop();
  });
});

describe("no provider key stays behind", () => {
  const CUSTOM = [{ id: "custom-stt-1", curl: "curl https://stt.example -H 'Authorization: Bearer {{API_KEY}}' -F file={{AUDIO}}", responseContentPath: "text", streaming: false, isCustom: true }];
  const ITEM = "halvora.provider.stt.custom-stt-1.api_key";

  it.each([
    ["removed", () => []],
    ["edited to no longer ask for the key", () => [{ ...CUSTOM[0], curl: "curl https://stt.example -H 'Authorization: Bearer sk-inline' -F file={{AUDIO}}" }]],
  ])("when the selected custom provider is %s, its key leaves the credential store", async (_, after) => {
    const storage = new MemoryStorageGroup().window();
    storage.setItem("curl_custom_speech_providers", JSON.stringify(CUSTOM));
    const { store } = makeStore(storage, "dashboard");
    await store.start();
    await store.onSetSelectedSttProvider({ provider: "custom-stt-1", variables: { api_key: "sk-1" } });
    expect(fake.keychain.get(ITEM)).toBe("sk-1");

    storage.setItem("curl_custom_speech_providers", JSON.stringify(after()));
    await store.loadData();
    await store.forgetRemovedSecrets("STT");
    expect(fake.keychain.has(ITEM)).toBe(false);
    expect(JSON.parse(storage.getItem("curl_selected_stt_provider")!).secrets).toBeUndefined();
    expect(store.getState().selectedSttProvider.variables).toEqual({});
    store.stop();
  });

  it("a selected custom provider whose template no longer parses stays listed and keeps its key while another is saved", async () => {
    const storage = new MemoryStorageGroup().window();
    storage.setItem("curl_custom_speech_providers", JSON.stringify(CUSTOM));
    const { store } = makeStore(storage, "dashboard");
    await store.start();
    await store.onSetSelectedSttProvider({ provider: "custom-stt-1", variables: { api_key: "sk-1" } });
    // The line as the parser now refuses it (an unclosed quote), beside one that parses.
    const refused = { ...CUSTOM[0], curl: "curl 'https://stt.example -H 'Authorization: Bearer {{API_KEY}}' -F file={{AUDIO}}" };
    const other = { ...CUSTOM[0], id: "custom-stt-2", curl: "curl https://other.example -F file={{AUDIO}}" };
    storage.setItem("curl_custom_speech_providers", JSON.stringify([refused, other]));
    await store.loadData();
    await store.forgetRemovedSecrets("STT");
    const state = store.getState();
    expect(state.allSttProviders.map((p) => p.id)).not.toContain("custom-stt-1");
    expect(state.savedCustomProviders.STT.map((s) => [s.provider.id, s.problem])).toEqual([
      ["custom-stt-1", customCurlProblem(refused.curl, "STT")],
      ["custom-stt-2", undefined],
    ]);
    expect(state.savedCustomProviders.STT[0].problem).toMatch(/\S/);
    expect(state.selectedSttProvider).toMatchObject({ provider: "custom-stt-1", variables: { api_key: "sk-1" } });
    expect(fake.keychain.get(ITEM)).toBe("sk-1");
    store.stop();
  });

  it("a removal that failed is done at a later start, but not of a key claimed again", async () => {
    const storage = new MemoryStorageGroup().window();
    fake.keychain.set("halvora.provider.ai.openai.api_key", "sk-left");
    fake.keychain.set("halvora.provider.ai.groq.api_key", "gsk-in-use");
    storage.setItem("pending_provider_key_removals", JSON.stringify(["halvora.provider.ai.openai.api_key", "halvora.provider.ai.groq.api_key"]));
    storage.setItem("curl_selected_ai_provider", JSON.stringify({ provider: "groq", variables: {}, secrets: { api_key: "r1" } }));
    const { store } = makeStore(storage, "dashboard");
    await store.start();
    await vi.waitFor(() => expect(JSON.parse(storage.getItem("pending_provider_key_removals")!)).toEqual(["halvora.provider.ai.groq.api_key"]));
    expect(fake.keychain.has("halvora.provider.ai.openai.api_key")).toBe(false);
    expect(fake.keychain.get("halvora.provider.ai.groq.api_key")).toBe("gsk-in-use");
    store.stop();
  });
});

describe("window settings", () => {
  it("are marked applied only once the commands answered, so a failed one is sent again", async () => {
    let fail = true;
    fake.on("set_always_on_top", () => (fail ? Promise.reject(new Error("no window manager")) : null));
    const storage = new MemoryStorageGroup().window();
    const { store } = makeStore(storage);
    await store.start();
    await vi.waitFor(() => expect(fake.callsTo("set_always_on_top")).toHaveLength(1));
    fail = false;
    // Another group changes: the settings not yet applied go again.
    await store.setCursorType("default");
    await vi.waitFor(() => expect(fake.callsTo("set_always_on_top")).toHaveLength(2));
    await store.setCursorType("auto");
    await settle();
    expect(fake.callsTo("set_always_on_top")).toHaveLength(2);
    store.stop();
  });
});
