import { beforeEach, describe, expect, it } from "vitest";
import { installFake, settle } from "../../../tests/unit/helpers";
import { scriptedChat, type FakeHost } from "../host/fake";
import { askWithStoredSettings, transcribeWithStoredSettings } from "../chatServices";
import { collectAnswer, type ChatItem } from "./chat";

let fake: FakeHost;

async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !check(); i++) await settle(1);
  expect(check()).toBe(true);
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("Halvora_api_enabled", "true");
});

describe("hosted road", () => {
  it("streams the pieces and sends history, images and the composed prompt", async () => {
    fake = installFake({ hostedChat: scriptedChat(["Hel", "", "lo"]) });
    const history = [
      { role: "user" as const, content: "one" },
      { role: "assistant" as const, content: "two" },
      { role: "user" as const, content: "three" },
    ];
    const got: ChatItem[] = [];
    for await (const item of askWithStoredSettings({ userMessage: "q", systemPrompt: "", history, imagesBase64: ["img1"] })) got.push(item);
    expect(got).toEqual([
      { type: "piece", text: "Hel" },
      { type: "piece", text: "lo" },
    ]);
    const [args] = fake.callsTo("chat_stream_response");
    expect(args.userMessage).toBe("q");
    expect(args.imageBase64).toBe("img1");
    expect(String(args.systemPrompt)).toMatch(/^IMPORTANT: Carefully assess/);
    expect(JSON.parse(String(args.history))).toEqual([
      { role: "user", content: [{ type: "text", text: "one" }] },
      { role: "assistant", content: [{ type: "text", text: "two" }] },
      { role: "user", content: [{ type: "text", text: "three" }] },
    ]);

    await collectAnswer(askWithStoredSettings({ userMessage: "q", imagesBase64: ["a", "b"] }));
    await collectAnswer(askWithStoredSettings({ userMessage: "q" }));
    const [, several, none] = fake.callsTo("chat_stream_response");
    expect(several.imageBase64).toEqual(["a", "b"]);
    expect("imageBase64" in none || "history" in none).toBe(false);
  });

  it("gives the pieces so far, then the command's failure as an item", async () => {
    fake = installFake({
      hostedChat: async (s) => {
        s.push("part");
        await settle(1);
        s.fail("Rate limit reached. Please wait.");
      },
    });
    expect(await collectAnswer(askWithStoredSettings({ userMessage: "q" }))).toEqual({ ok: false, partial: "part", message: "API Error: Rate limit reached. Please wait." });
  });

  it("ends when the command settles without a completion event, taking missed text from its answer", async () => {
    fake = installFake();
    fake.on("chat_stream_response", (_a, f) => {
      f.emit("chat_stream_chunk", "a");
      return "abc";
    });
    expect(await collectAnswer(askWithStoredSettings({ userMessage: "q" }))).toEqual({ ok: true, text: "abc" });
  });

  it("runs one stream at a time per page and starts the next when the previous has settled", async () => {
    fake = installFake();
    const first = collectAnswer(askWithStoredSettings({ userMessage: "1" }));
    const second = collectAnswer(askWithStoredSettings({ userMessage: "2" }));
    await until(() => fake.hostedStreams.length === 1);
    fake.hostedStreams[0].push("one");
    await settle();
    expect(fake.hostedStreams).toHaveLength(1);
    fake.hostedStreams[0].complete();
    await until(() => fake.hostedStreams.length === 2);
    fake.hostedStreams[1].push("two");
    fake.hostedStreams[1].complete();
    expect(await first).toEqual({ ok: true, text: "one" });
    expect(await second).toEqual({ ok: true, text: "two" });
  });

  it("cancels the back-end stream on abort and when the reader stops, with nothing after", async () => {
    fake = installFake();
    const ac = new AbortController();
    const got: ChatItem[] = [];
    const reading = (async () => {
      for await (const item of askWithStoredSettings({ userMessage: "1", signal: ac.signal })) got.push(item);
    })();
    const next = collectAnswer(askWithStoredSettings({ userMessage: "2" }));
    await until(() => fake.hostedStreams.length === 1);
    fake.hostedStreams[0].push("a");
    await until(() => got.length === 1);
    ac.abort();
    await reading;
    fake.hostedStreams[0].push("b");
    expect(got).toEqual([{ type: "piece", text: "a" }]);
    expect(fake.callsTo("cancel_chat_stream")).toHaveLength(1);
    expect(fake.hostedStreams[0].cancelled).toBe(true);

    // The queued one runs once the cancelled command has settled; breaking out of it cancels too.
    await until(() => fake.hostedStreams.length === 2);
    fake.hostedStreams[1].push("x");
    fake.hostedStreams[1].complete();
    expect(await next).toEqual({ ok: true, text: "x" });

    const third = askWithStoredSettings({ userMessage: "3" });
    const started = third.next();
    await until(() => fake.hostedStreams.length === 3);
    fake.hostedStreams[2].push("y");
    expect(await started).toEqual({ done: false, value: { type: "piece", text: "y" } });
    await third.return();
    expect(fake.callsTo("cancel_chat_stream")).toHaveLength(2);
    expect(fake.listenerCount("chat_stream_chunk")).toBe(0);
  });

  it("hands out a listening failure as an item", async () => {
    fake = installFake({ handlers: {} });
    fake.bridge.listen = () => Promise.reject(new Error("Command plugin:event|listen not allowed for window x"));
    expect(await collectAnswer(askWithStoredSettings({ userMessage: "q" }))).toEqual({
      ok: false,
      partial: "",
      message: "API Error: Command plugin:event|listen not allowed for window x",
    });
  });
});

describe("hosted transcription", () => {
  const WAV = new Uint8Array([82, 73, 70, 70, 0, 0, 0, 0, 87, 65, 86, 69, 1, 2]);
  const wavBlob = () => new Blob([WAV], { type: "audio/wav" });
  beforeEach(() => {
    fake = installFake();
  });

  it("sends the audio as base64 and reads the result", async () => {
    fake.on("transcribe_audio", { value: { success: true, transcription: "hosted words", error: null } });
    expect(await transcribeWithStoredSettings({ audio: wavBlob() })).toEqual({ ok: true, text: "hosted words" });
    expect(fake.callsTo("transcribe_audio")).toEqual([{ audioBase64: btoa(String.fromCharCode(...WAV)) }]);
  });

  it.each<[string, unknown, string]>([
    ["empty transcript", { value: { success: true, transcription: "", error: null } }, "Transcription failed"],
    ["failure record", { value: { success: false, transcription: null, error: "bad audio" } }, "bad audio"],
    ["command failure", { error: "Transcription failed. Please try again." }, "Quenby STT Error: Transcription failed. Please try again."],
  ])("%s", async (_name, answer, message) => {
    fake.on("transcribe_audio", answer as { value: unknown });
    expect(await transcribeWithStoredSettings({ audio: wavBlob() })).toEqual({ ok: false, message });
  });
});
