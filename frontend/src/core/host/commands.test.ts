import { describe, expect, it } from "vitest";
import { installFake, settle } from "../../../tests/unit/helpers";
import { FAKE_CANCELLED_STREAM, FakeHost, scriptedChat } from "./fake";
import { MalformedAnswer } from "./answers";
import { audio, capture, DEFAULT_VAD_CONFIG, hosted, onHostEvent, secureStorage, shortcuts, windows, type Model } from "./commands";

describe("application commands", () => {
  it("send the command names and argument keys the back end reads", async () => {
    const fake = installFake();
    await hosted.createSystemPrompt("a sales coach");
    await hosted.transcribeAudio("UklGRg==");
    await capture.captureSelectedArea({ x: 1, y: 2, width: 30, height: 40 }, 1);
    await audio.startSystemAudioCapture({ deviceId: "out-2" });
    await shortcuts.update({ bindings: { screenshot: { action: "screenshot", key: "ctrl+shift+s", enabled: true } } });
    await windows.setWindowHeight(120.4);
    await windows.moveWindow("left", 12);
    expect(fake.calls.map((c) => [c.name, c.args])).toEqual([
      ["create_system_prompt", { userPrompt: "a sales coach" }],
      ["transcribe_audio", { audioBase64: "UklGRg==" }],
      ["capture_selected_area", { coords: { x: 1, y: 2, width: 30, height: 40 }, monitorIndex: 1 }],
      ["start_system_audio_capture", { deviceId: "out-2" }],
      ["update_shortcuts", { config: { bindings: { screenshot: { action: "screenshot", key: "ctrl+shift+s", enabled: true } } } }],
      ["set_window_height", { height: 120 }],
      ["move_window", { direction: "left", step: 12 }],
    ]);
  });

  it("leave optional chat arguments out when not given", async () => {
    const fake = installFake({ hostedChat: scriptedChat([]) });
    await hosted.chatStreamResponse({ userMessage: "hi" });
    await hosted.chatStreamResponse({ userMessage: "hi", systemPrompt: "S", imageBase64: ["a", "b"], history: "[]" });
    expect(fake.callsTo("chat_stream_response")).toEqual([
      { userMessage: "hi" },
      { userMessage: "hi", systemPrompt: "S", imageBase64: ["a", "b"], history: "[]" },
    ]);
  });

  it("keep the settings record in the fake and refuse unknown keys", async () => {
    installFake();
    await secureStorage.save([{ key: "selected_Halvora_model", value: '{"id":"m"}' }]);
    expect(await secureStorage.get()).toEqual({ selected_Halvora_model: '{"id":"m"}' });
    await expect(secureStorage.save([{ key: "other" as "selected_Halvora_model", value: "x" }])).rejects.toThrow("Invalid storage key: other");
    await secureStorage.remove(["selected_Halvora_model"]);
    expect(await secureStorage.get()).toEqual({ selected_Halvora_model: null });
    await audio.startSystemAudioCapture();
    await expect(audio.startSystemAudioCapture()).rejects.toThrow("Capture already running");
  });
});

describe("wrapped answers are read at the boundary", () => {
  const model: Model = { provider: "openai", name: "GPT", id: "m1", model: "gpt", description: "", modality: "text+image->text", isAvailable: true };

  it("a model list passes as answered", async () => {
    installFake().on("fetch_models", { value: [model] });
    expect(await hosted.fetchModels()).toEqual([model]);
  });

  it.each([
    ["not a list", { models: [model] }],
    ["an entry that is not a record", [model, "m2"]],
    ["an entry without its availability", [{ ...model, isAvailable: undefined }]],
    ["an entry whose name is not text", [{ ...model, name: 7 }]],
  ])("a model list that is %s is refused, naming the command", async (_, answer) => {
    installFake().on("fetch_models", { value: answer });
    const read = hosted.fetchModels();
    await expect(read).rejects.toBeInstanceOf(MalformedAnswer);
    await expect(read).rejects.toThrow("fetch_models answered something unexpected");
  });

  it.each([["48000"], [0], [-1], [null]])("a sample rate of %j is refused", async (answer) => {
    installFake().on("get_audio_sample_rate", { value: answer });
    await expect(audio.getAudioSampleRate()).rejects.toThrow("get_audio_sample_rate answered something unexpected");
  });

  const held = "0123456789abcdef0123456789abcdef";
  it.each([
    ["an id that is not 32 hex digits", { id: "../x", size: 10 }],
    ["an upper-case id", { id: held.toUpperCase(), size: 10 }],
    ["a size that is not a count", { id: held, size: 1.5 }],
    ["a negative size", { id: held, size: -1 }],
    ["no record", held],
  ])("a held screenshot with %s is refused", async (_, answer) => {
    installFake().on("capture_to_held", { value: answer });
    await expect(capture.captureToHeld()).rejects.toThrow("capture_to_held answered something unexpected");
  });

  it("a held screenshot and the detector's tuning pass as answered, without fields they do not promise", async () => {
    installFake().on("capture_to_held", { value: { id: held, size: 7, extra: true } }).on("get_vad_config", { value: { ...DEFAULT_VAD_CONFIG, extra: 1 } });
    expect(await capture.captureToHeld()).toEqual({ id: held, size: 7 });
    expect(await audio.getVadConfig()).toEqual(DEFAULT_VAD_CONFIG);
  });

  it.each([
    ["no switch", { ...DEFAULT_VAD_CONFIG, enabled: "yes" }],
    ["a missing number", { ...DEFAULT_VAD_CONFIG, hop_size: undefined }],
    ["a number as text", { ...DEFAULT_VAD_CONFIG, silence_chunks: "45" }],
    ["no record", null],
  ])("a detector tuning with %s is refused", async (_, answer) => {
    installFake().on("get_vad_config", { value: answer });
    await expect(audio.getVadConfig()).rejects.toThrow("get_vad_config answered something unexpected");
  });

  it("device lists keep their records only, with odd fields read as empty", async () => {
    const fake = installFake();
    fake.on("get_input_devices", { value: [{ id: "mic", name: "Mic", is_default: true }, null, "x", { id: 3 }] });
    fake.on("get_output_devices", { value: { id: "speakers" } });
    expect(await audio.getInputDevices()).toEqual([
      { id: "mic", name: "Mic", is_default: true },
      { id: "3", name: "", is_default: false },
    ]);
    expect(await audio.getOutputDevices()).toEqual([]);
  });
});

describe("fake hosted stream", () => {
  it("sends its events only to the window that started it and stops on cancel", async () => {
    const overlay = new FakeHost({ label: "main" });
    const dashboard = installFake({ label: "dashboard" });
    const seenHere: string[] = [];
    const seenThere: string[] = [];
    await onHostEvent("chat_stream_chunk", (p) => seenHere.push(p));
    overlay.bridge.listen("chat_stream_chunk", (e) => seenThere.push(e.payload as string));

    const call = hosted.chatStreamResponse({ userMessage: "q" });
    const stream = dashboard.hostedStreams[0];
    stream.push("a");
    await hosted.cancelChatStream();
    stream.push("b");
    await expect(call).rejects.toThrow(FAKE_CANCELLED_STREAM);
    await settle();
    expect(seenHere).toEqual(["a"]);
    expect(seenThere).toEqual([]);
    expect(stream.cancelled).toBe(true);
  });
});
