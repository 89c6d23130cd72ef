// @vitest-environment node
/// <reference types="node" />
import "../host/testing/nodeWindow";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeHost } from "../host/fake";
import { installNodeHttpPlugin } from "../host/testing/nodeHttpPlugin";
import { headerOf, parseMultipart, startLoopbackServer, templateHeaders, type Exchange, type LoopbackServer, type WireRequest } from "../host/testing/loopbackServer";
import { BUILT_IN_STT_PROVIDERS } from "../providers/catalogue";
import type { CurlProvider } from "../providers/types";
import { readTranscript, transcribeAudio, type SttRequest } from "./stt";

let fake: FakeHost;
let server: LoopbackServer;

function wav(): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(52);
  bytes.set(new TextEncoder().encode("RIFF"), 0);
  bytes.set(new TextEncoder().encode("WAVEfmt "), 8);
  for (let i = 44; i < 52; i++) bytes[i] = i;
  return bytes;
}
const WAV = wav();
const WEBM = new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 1, 2, 3, 4, 5]);
const wavBlob = () => new Blob([WAV], { type: "audio/wav" });
const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString("base64");

/** Serves every request with one answer and routes the providers' addresses to the server. */
async function serve(answer: (x: Exchange) => void) {
  server = await startLoopbackServer(answer);
  const loop = new URL(server.origin);
  installNodeHttpPlugin(fake, { route: (u) => new URL(u.pathname + u.search, loop) });
}
const reply = (status: number, body: string, type = "application/json") => (x: Exchange) => {
  x.response.writeHead(status, { "Content-Type": type });
  x.response.end(body);
};

function loopProvider(curl: string, responseContentPath = "text"): CurlProvider {
  return { id: "loop", curl, responseContentPath, streaming: false };
}
const ask = (provider: CurlProvider, audio: Blob = wavBlob(), variables: Record<string, string> = { api_key: "sk-test", model: "m-1" }): SttRequest => ({
  provider,
  selectedProvider: { provider: provider.id, variables },
  audio,
  hosted: false,
});

beforeEach(() => {
  fake = new FakeHost().install();
});
afterEach(async () => {
  await server?.close();
});

type Shape =
  | { form: { name: string; value?: string; file?: [string, string] }[] }
  | { raw: string }
  | { json: unknown };

interface WireCase {
  url: string;
  headers: string[][];
  shape: Shape;
  variables?: Record<string, string>;
  answer: string;
  answerType?: string;
  transcript: string;
}

const VARS = { api_key: "sk-test", model: "m-1" };
const WIRE: Record<string, WireCase> = {
  "openai-whisper": {
    url: "https://api.openai.com/v1/audio/transcriptions",
    headers: [["Authorization", "Bearer sk-test"]],
    shape: { form: [{ name: "file", file: ["audio.wav", "audio/wav"] }, { name: "model", value: "m-1" }] },
    answer: '{"text":" Hello there. "}',
    transcript: "Hello there.",
  },
  groq: {
    url: "https://api.groq.com/openai/v1/audio/transcriptions",
    headers: [["Authorization", "bearer sk-test"]],
    shape: {
      form: [
        { name: "file", file: ["audio.wav", "audio/wav"] },
        { name: "model", value: "m-1" },
        { name: "temperature", value: "0" },
        { name: "response_format", value: "text" },
        { name: "language", value: "en" },
      ],
    },
    answer: " plain words \n",
    answerType: "text/plain",
    transcript: "plain words",
  },
  "elevenlabs-stt": {
    url: "https://api.elevenlabs.io/v1/speech-to-text",
    headers: [["xi-api-key", "sk-test"]],
    shape: { form: [{ name: "file", file: ["audio.wav", "audio/wav"] }, { name: "model_id", value: "m-1" }] },
    answer: '{"language_code":"en","text":"eleven"}',
    transcript: "eleven",
  },
  "google-stt": {
    url: "https://speech.googleapis.com/v1/speech:recognize",
    headers: [["Authorization", "Bearer sk-test"], ["Content-Type", "application/json"], ["x-goog-user-project", "proj-1"]],
    variables: { ...VARS, project_id: "proj-1" },
    shape: { json: { config: { encoding: "LINEAR16", sampleRateHertz: 16000, languageCode: "en-US" }, audio: { content: b64(WAV) } } },
    answer: '{"results":[{"alternatives":[{"transcript":"google words","confidence":0.9}]}]}',
    transcript: "google words",
  },
  "deepgram-stt": {
    url: "https://api.deepgram.com/v1/listen?model=m-1",
    headers: [["Authorization", "TOKEN sk-test"], ["Content-Type", "audio/wav"]],
    shape: { raw: "audio/wav" },
    answer: '{"results":{"channels":[{"alternatives":[{"transcript":"deep words"}]}]}}',
    transcript: "deep words",
  },
  "azure-stt": {
    url: "https://westeurope.stt.speech.microsoft.com/speech/recognition/conversation/cognitiveservices/v1?language=en-US",
    headers: [["Ocp-Apim-Subscription-Key", "sk-test"], ["Content-Type", "audio/wav"]],
    variables: { api_key: "sk-test", region: "westeurope" },
    shape: { raw: "audio/wav" },
    answer: '{"RecognitionStatus":"Success","DisplayText":"Azure words.","Offset":0}',
    transcript: "Azure words.",
  },
  "speechmatics-stt": {
    url: "https://asr.api.speechmatics.com/v2/jobs",
    headers: [["Authorization", "Bearer sk-test"]],
    shape: {
      form: [
        { name: "data_file", file: ["audio.wav", "audio/wav"] },
        { name: "config", value: '{"type": "transcription", "transcription_config": {"language": "en"}}' },
      ],
    },
    answer: '{"job":{"id":"job-7"}}',
    transcript: "job-7",
  },
  "rev-ai-stt": {
    url: "https://api.rev.ai/speechtotext/v1/jobs",
    headers: [["Authorization", "Bearer sk-test"]],
    variables: { api_key: "sk-test", options: '{"skip_diarization":true}' },
    shape: { form: [{ name: "media", file: ["audio.wav", "audio/wav"] }, { name: "options", value: '{"skip_diarization":true}' }] },
    answer: '{"id":"rev-1","status":"in_progress"}',
    transcript: "rev-1",
  },
  "ibm-watson-stt": {
    url: "https://api.us-south.speech-to-text.watson.cloud.ibm.com/v1/recognize",
    headers: [["Authorization", "Basic sk-test"], ["Content-Type", "audio/wav"]],
    shape: { raw: "audio/wav" },
    answer: '{"results":[{"alternatives":[{"transcript":"watson words"}]}]}',
    transcript: "watson words",
  },
};

function expectShape(req: WireRequest, shape: Shape, audio: Uint8Array) {
  if ("form" in shape) {
    expect(headerOf(req, "content-type")).toMatch(/^multipart\/form-data; boundary=/);
    const parts = parseMultipart(req);
    expect(parts.map((p) => p.name)).toEqual(shape.form.map((f) => f.name));
    shape.form.forEach((f, i) => {
      const part = parts[i];
      if (f.file) {
        expect([part.fileName, part.type]).toEqual(f.file);
        expect(new Uint8Array(part.data)).toEqual(audio);
      } else {
        expect(part.fileName).toBeUndefined();
        expect(part.data.toString("utf8")).toBe(f.value);
      }
    });
  } else if ("raw" in shape) {
    expect(headerOf(req, "content-type")).toBe(shape.raw);
    expect(new Uint8Array(req.body)).toEqual(audio);
  } else {
    expect(req.body.toString("utf8")).toBe(JSON.stringify(shape.json));
  }
}

describe("built-in speech-to-text templates on the wire", () => {
  it.each(BUILT_IN_STT_PROVIDERS.map((p) => [p.id, p] as const))("%s", async (id, builtIn) => {
    const want = WIRE[id];
    await serve(reply(200, want.answer, want.answerType));
    const result = await transcribeAudio(ask(builtIn, wavBlob(), want.variables ?? VARS));
    expect(result).toEqual({ ok: true, text: want.transcript });
    const got = server.exchanges[0].request;
    const asked = new URL(want.url);
    expect(got.method).toBe("POST");
    expect(got.url).toBe(asked.pathname + asked.search);
    expect(headerOf(got, "host")).toBe(asked.host);
    const isForm = "form" in want.shape;
    expect(templateHeaders(got).filter(([n]) => !(isForm && n === "content-type"))).toEqual(want.headers.map(([n, v]) => [n.toLowerCase(), v]));
    expectShape(got, want.shape, WAV);
  });

  it("labels a WebM recording by its content, in a form and as a raw body", async () => {
    await serve(reply(200, '{"text":"ok"}'));
    const webm = new Blob([WEBM], { type: "audio/webm;codecs=opus" });
    const whisper = BUILT_IN_STT_PROVIDERS.find((p) => p.id === "openai-whisper")!;
    const deepgram = { ...BUILT_IN_STT_PROVIDERS.find((p) => p.id === "deepgram-stt")!, responseContentPath: "text" };
    expect(await transcribeAudio(ask(whisper, webm))).toEqual({ ok: true, text: "ok" });
    expect(await transcribeAudio(ask(deepgram, webm))).toEqual({ ok: true, text: "ok" });
    expectShape(server.exchanges[0].request, { form: [{ name: "file", file: ["audio.webm", "audio/webm"] }, { name: "model", value: "m-1" }] }, WEBM);
    expectShape(server.exchanges[1].request, { raw: "audio/webm" }, WEBM);
  });
});

describe("custom form templates as users write them", () => {
  it.each([
    ['-X POST http://127.0.0.1:1/v1/audio/transcriptions -H "Authorization: Bearer {{API_KEY}}" -F "file={{AUDIO}}" -F "model=whisper-1"'],
    ["http://127.0.0.1:1/v1/audio/transcriptions \\\n  -H \"Authorization: Bearer {{API_KEY}}\" \\\n  --form 'file=@{{AUDIO}};type=audio/wav' \\\n  --form \"model=whisper-1\""],
    // The form option written attached to its value is a form too.
    ['http://127.0.0.1:1/v1/audio/transcriptions -H "Authorization: Bearer {{API_KEY}}" -F"file=@{{AUDIO}}" -F"model=whisper-1"'],
    ["http://127.0.0.1:1/v1/audio/transcriptions -H 'Authorization: Bearer {{API_KEY}}' -Ffile=@{{AUDIO}} -Fmodel=whisper-1"],
    ["-sSF 'file=@{{AUDIO}}' -Fmodel=whisper-1 http://127.0.0.1:1/v1/audio/transcriptions -H 'Authorization: Bearer {{API_KEY}}'"],
  ])("curl %s", async (rest) => {
    await serve(reply(200, '{"text":"heard"}'));
    expect(await transcribeAudio(ask(loopProvider(`curl ${rest}`)))).toEqual({ ok: true, text: "heard" });
    const got = server.exchanges[0].request;
    expect(got.url).toBe("/v1/audio/transcriptions");
    expect(headerOf(got, "authorization")).toBe("Bearer sk-test");
    expectShape(got, { form: [{ name: "file", file: ["audio.wav", "audio/wav"] }, { name: "model", value: "whisper-1" }] }, WAV);
  });
});

describe("the road of a --data-binary body", () => {
  // Raw only when the body is the recording itself; a JSON body carries the audio as base64.
  it.each<[string, Shape]>([
    [`--data-binary @{{AUDIO}} -H 'Content-Type: audio/wav'`, { raw: "audio/wav" }],
    [`--data-binary '{"config":{"lang":"en"},"audio":{"content":"{{AUDIO}}"}}'`, { json: { config: { lang: "en" }, audio: { content: b64(WAV) } } }],
  ])("curl … %s", async (body, shape) => {
    await serve(reply(200, '{"text":"heard"}'));
    expect(await transcribeAudio(ask(loopProvider(`curl http://127.0.0.1:1/v1/recognize ${body}`)))).toEqual({ ok: true, text: "heard" });
    expectShape(server.exchanges[0].request, shape, WAV);
  });
});

describe("provider failures", () => {
  it.each<[string, number, string, string | undefined, string]>([
    ["JSON message", 429, '{"message":"Slow down"}', "application/json", "HTTP 429: Slow down"],
    ["JSON without message", 400, '{"error":"x"}', "application/json", 'HTTP 400: {"error":"x"}'],
    ["plain text", 403, "forbidden here", "text/plain", "HTTP 403: forbidden here"],
    ["empty body", 500, "", "text/plain", "HTTP 500: Internal Server Error"],
    ["problem document", 429, '{"type":"about:blank","title":"Too Many Requests","detail":"Quota exceeded"}', "application/problem+json", "HTTP 429: Quota exceeded"],
    ["problem document with a title only", 503, '{"title":"Service Unavailable","status":503}', "application/problem+json", "HTTP 503: Service Unavailable"],
  ])("%s", async (_name, status, body, type, message) => {
    await serve(reply(status, body, type));
    expect(await transcribeAudio(ask(loopProvider("curl https://stt.example/t -F file={{AUDIO}}")))).toEqual({ ok: false, message });
  });

  it("reports configuration problems without sending", async () => {
    await serve(reply(200, "never"));
    const good = loopProvider("curl https://stt.example/t -F file={{AUDIO}}");
    const cases: [SttRequest, string][] = [
      [{ ...ask(good), provider: undefined }, "Provider not provided"],
      [{ ...ask(good), selectedProvider: undefined }, "Selected provider not provided"],
      [{ ...ask(good), audio: undefined }, "Audio file is required"],
      [ask(loopProvider("curl 'broken")), "Failed to parse curl: Unterminated single-quoted string"],
      // A file named in the template is not quietly replaced by the recording.
      [
        ask(loopProvider("curl https://stt.example/t -F file=@/tmp/speech.wav -F model=whisper-1")),
        'Failed to parse curl: Option -F reads the file "/tmp/speech.wav": a provider template cannot use files, write the content into the command instead',
      ],
      [ask(good, new Blob([])), "Audio file is empty"],
    ];
    for (const [request, message] of cases) expect(await transcribeAudio(request)).toEqual({ ok: false, message });
    fake.on("plugin:keychain|get_item", { error: "no secret service" });
    const keyed = loopProvider('curl https://stt.example/t -H "Authorization: Bearer {{API_KEY}}" -F file={{AUDIO}}');
    const claimed: SttRequest = { ...ask(keyed, wavBlob(), { model: "m" }), selectedProvider: { provider: "loop-stt", variables: { model: "m" }, storedSecrets: ["api_key"] } };
    expect(await transcribeAudio(claimed)).toEqual({ ok: false, message: "Cannot read api_key from the credential store: no secret service" });
    expect(server.exchanges).toHaveLength(0);
  });

  it("ends a request given up on: the provider's connection is closed", async () => {
    await serve(() => {});
    const giveUp = new AbortController();
    const pending = transcribeAudio({ ...ask(loopProvider("curl https://stt.example/t -F file={{AUDIO}}")), signal: giveUp.signal });
    await expect.poll(() => server.exchanges.length).toBe(1);
    giveUp.abort();
    expect(await pending).toEqual({ ok: false, message: expect.stringMatching(/^Network error: .*abort/i) });
    await server.exchanges[0].closed;
  });

  it("reports a request that cannot be sent", async () => {
    await serve(reply(200, ""));
    await server.close();
    const result = await transcribeAudio(ask(loopProvider("curl https://stt.example/t -F file={{AUDIO}}")));
    expect(result).toEqual({ ok: false, message: expect.stringMatching(/^Network error: /) });
  });
});

describe("a provider's 2xx reply", () => {
  const page = "<!DOCTYPE html><html><body>Down for maintenance</body></html>";
  it.each<[string, string, string | undefined, { ok: boolean; text?: string; message?: string }]>([
    ["plain text with blanks around it", "  Your price is too high \n", "text/plain", { ok: true, text: "Your price is too high" }],
    ["subtitles typed as text", "1\n00:00:00,000 --> 00:00:01,500\nHello\n", "text/plain", { ok: true, text: "Hello" }],
    ["WebVTT", "WEBVTT\n\n1\n00:00.000 --> 00:01.500\nYour price\n\n2\n00:01.500 --> 00:03.000\nis too high\n", "text/vtt", { ok: true, text: "Your price is too high" }],
    ["WebVTT of silence", "WEBVTT\n\n", "text/vtt", { ok: false, message: "No transcription found" }],
    ["a blank body typed as text", " \n", "text/plain", { ok: false, message: "No transcription found" }],
    ["HTML with its content type", "Down for maintenance", "text/html; charset=utf-8", { ok: false, message: "No transcription found" }],
    ["HTML without its content type", `\n ${page}`, undefined, { ok: false, message: "No transcription found" }],
    ["markup labelled as text", page, "text/plain", { ok: true, text: page }],
    ["a sound tag as text", "[Music] hello", "text/plain; charset=utf-8", { ok: true, text: "[Music] hello" }],
    ["a blank-audio tag as text", "[BLANK_AUDIO]", "text/plain", { ok: true, text: "[BLANK_AUDIO]" }],
    ["a timed line as subtitles", "[00:00.000 --> 00:02.000] hello\n", "text/vtt", { ok: true, text: "[00:00.000 --> 00:02.000] hello" }],
    ["an aside as text", "<laughs> hi", "TEXT/PLAIN", { ok: true, text: "<laughs> hi" }],
    ["a JSON object typed as text", '{"text":"hello"}', "text/plain; charset=utf-8", { ok: true, text: "hello" }],
    ["an error object typed as text", '{"error":{"message":"quota exceeded"}}', "text/plain", { ok: false, message: "No transcription found: quota exceeded" }],
    ["a problem document", '{"title":"Too Many Requests","detail":"Quota exceeded"}', "application/problem+json", { ok: false, message: "No transcription found: Quota exceeded" }],
    ["a sound tag untyped", "[Music] hello", undefined, { ok: false, message: "No transcription found" }],
    ["an aside, generic type", "<laughs> hi", "application/octet-stream", { ok: false, message: "No transcription found" }],
    ["plain words, generic type", "hello there", "application/octet-stream", { ok: true, text: "hello there" }],
    ["plain words typed as JSON", "hello there", "application/json", { ok: false, message: "No transcription found" }],
    ["a sound tag typed as JSON", "[Music] hello", "application/json; charset=utf-8", { ok: false, message: "No transcription found" }],
    ["JSON typed as a page", '{"text":"hi"}', "text/html", { ok: false, message: "No transcription found" }],
    ["JSON typed as problem JSON", '{"text":"hi"}', "application/problem+json", { ok: true, text: "hi" }],
    ["truncated JSON", '{"text":"Your price is', "application/json", { ok: false, message: "No transcription found" }],
    ["the error object", '{"error":{"message":"quota exceeded"}}', "application/json", { ok: false, message: "No transcription found: quota exceeded" }],
    ["an error text", '{"error":"quota exceeded"}', "application/json", { ok: false, message: "No transcription found: quota exceeded" }],
    ["an error beside a text", '{"error":"partial","text":"kept"}', "application/json", { ok: true, text: "kept" }],
    ["a JSON string", '"quoted"', "application/json", { ok: true, text: '"quoted"' }],
    ["an object with text", '{"text":" Your price is too high "}', "application/json", { ok: true, text: "Your price is too high" }],
  ])("%s", async (_name, body, type, want) => {
    await serve((x) => {
      x.response.writeHead(200, type === undefined ? {} : { "Content-Type": type });
      x.response.end(body);
    });
    expect(await transcribeAudio(ask(loopProvider("curl https://stt.example/t -F file={{AUDIO}}")))).toEqual(want);
  });
});

describe("reading a transcript", () => {
  it.each<[string, string, string, { ok: boolean; text?: string; message?: string }]>([
    ["plain text, trimmed", "  hello  ", "text", { ok: true, text: "hello" }],
    ["plain text that is a number", "42", "text", { ok: true, text: "42" }],
    ["plain text that is a quoted string", '"quoted"', "text", { ok: true, text: '"quoted"' }],
    ["empty body", "", "text", { ok: false, message: "No transcription found" }],
    ["object at the default path", '{"text":" hi "}', "", { ok: true, text: "hi" }],
    ["path as written", '{"DisplayText":"Cap"}', "DisplayText", { ok: true, text: "Cap" }],
    ["path with its first letter lowered", '{"displayText":"low"}', "DisplayText", { ok: true, text: "low" }],
    ["nothing at the path", '{"RecognitionStatus":"NoMatch"}', "DisplayText", { ok: false, message: "No transcription found" }],
    ["empty text at the path", '{"text":""}', "text", { ok: false, message: "No transcription found" }],
    ["a list", '[{"text":"x"}]', "[0].text", { ok: true, text: "x" }],
  ])("%s", (_name, body, path, want) => {
    expect(readTranscript(body, path)).toEqual(want);
  });
});

describe("reading a reply typed as text, or a problem document", () => {
  // One JSON object typed as text is read as JSON is; any other text stays as sent.
  it.each<[string, string, string, { ok: boolean; text?: string; message?: string }]>([
    ["an object with text", '{"text":"hello"}', "text/plain", { ok: true, text: "hello" }],
    ["an object with blanks around it", ' \n{"text":" hi "}\n', "TEXT/PLAIN", { ok: true, text: "hi" }],
    ["an error text", '{"error":"quota exceeded"}', "text/plain", { ok: false, message: "No transcription found: quota exceeded" }],
    ["an object with nothing at the path", '{"segments":[1]}', "text/plain", { ok: false, message: "No transcription found" }],
    ["a sound tag", "[Music] hello", "text/plain", { ok: true, text: "[Music] hello" }],
    ["a list", '[{"text":"a"}]', "text/plain", { ok: true, text: '[{"text":"a"}]' }],
    ["a lone number", "42", "text/plain", { ok: true, text: "42" }],
    ["two objects", '{"text":"a"} {"text":"b"}', "text/plain", { ok: true, text: '{"text":"a"} {"text":"b"}' }],
    ["braces around words", "{laughs} hi", "text/plain", { ok: true, text: "{laughs} hi" }],
    ["a problem with its detail", '{"type":"about:blank","title":"Too Many Requests","status":429,"detail":"Quota exceeded"}', "application/problem+json", { ok: false, message: "No transcription found: Quota exceeded" }],
    ["a problem with its title", '{"title":"Too Many Requests","status":429}', "application/problem+json", { ok: false, message: "No transcription found: Too Many Requests" }],
    ["a problem with neither", '{"status":503}', "application/problem+json", { ok: false, message: 'No transcription found: {"status":503}' }],
    ["a problem with a transcript", '{"text":"hi","title":"partial"}', "application/problem+json", { ok: true, text: "hi" }],
  ])("%s", (_name, body, type, want) => {
    expect(readTranscript(body, "text", type)).toEqual(want);
  });
});

describe("reading subtitles", () => {
  // The cues' words in order: no header, notes, numbers, timings or styling.
  const vttFile =
    "WEBVTT - made by the service\nKind: captions\n\nNOTE a note\nacross lines\n\nSTYLE\n::cue { color: red }\n\n" +
    "intro\n00:00.000 --> 00:01.500 align:start\n<v Ana>Your price</v>\n<i>is too</i> high\n\n" +
    "00:00:01.500 --> 00:00:03.000\nCan we &amp; should we &lt;wait&gt;?\n";
  const srtFile = "1\r\n00:00:00,000 --> 00:00:01,500\r\nHello there\r\n\r\n2\r\n00:00:01,500 --> 00:00:03,000\r\n<i>Hi</i> again\r\n\r\n";
  const none = { ok: false, message: "No transcription found" };
  it.each<[string, string, string | null, { ok: boolean; text?: string; message?: string }]>([
    ["a WebVTT file", vttFile, "text/vtt; charset=utf-8", { ok: true, text: "Your price is too high Can we & should we <wait>?" }],
    ["a WebVTT file typed as text", vttFile, "text/plain", { ok: true, text: "Your price is too high Can we & should we <wait>?" }],
    ["a WebVTT cue right under the header", "WEBVTT\n00:01.000 --> 00:02.000\nhello", "text/vtt", { ok: true, text: "hello" }],
    ["a WebVTT file without cues", "WEBVTT\n\n", "text/vtt", none],
    ["a bare header typed as text", "WEBVTT\n", "text/plain", none],
    ["a SubRip file", srtFile, "application/x-subrip", { ok: true, text: "Hello there Hi again" }],
    ["a SubRip file typed as text", srtFile, "text/plain; charset=utf-8", { ok: true, text: "Hello there Hi again" }],
    ["a SubRip file untyped", srtFile, null, { ok: true, text: "Hello there Hi again" }],
    ["a SubRip cue of two lines", "1\n00:00:00,000 --> 00:00:01,500\nYour price\nis too high\n", "text/srt", { ok: true, text: "Your price is too high" }],
    ["angle brackets that are words", "1\n00:00:00,000 --> 00:00:01,000\n<laughs> hi\n", "application/x-subrip", { ok: true, text: "<laughs> hi" }],
    ["a timed line that is no cue", "[00:00.000 --> 00:02.000] hello\n", "text/vtt", { ok: true, text: "[00:00.000 --> 00:02.000] hello" }],
    ["a cue's name outside WebVTT", "intro\n00:00:00,000 --> 00:00:01,000\nhi\n", "text/plain", { ok: true, text: "intro\n00:00:00,000 --> 00:00:01,000\nhi" }],
    ["broken JSON around a timing line", '{"a":"x\n00:00:00,000 --> 00:00:01,500\n":5}', null, none],
    ["cues then other text", "1\n00:00:00,000 --> 00:00:01,000\nhi\n\nthe end\n", "text/plain", { ok: true, text: "1\n00:00:00,000 --> 00:00:01,000\nhi\n\nthe end" }],
    ["a word that a subtitle file begins with", "WEBVTT is the format", "text/plain", { ok: true, text: "WEBVTT is the format" }],
    ["a timing line in a sentence", "It ran 00:01.000 --> 00:02.000 then", "text/plain", { ok: true, text: "It ran 00:01.000 --> 00:02.000 then" }],
  ])("%s", (_name, body, type, want) => {
    expect(readTranscript(body, "text", type)).toEqual(want);
  });
});
