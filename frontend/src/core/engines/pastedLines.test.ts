// @vitest-environment node
/// <reference types="node" />
// Command lines pasted as providers' documents write them, through the parser and the engines to
// a loopback server: what arrives is what curl 7.88 would send for the line.
import "../host/testing/nodeWindow";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFake } from "../../../tests/unit/helpers";
import type { FakeHost } from "../host/fake";
import { headerOf, startLoopbackServer, type LoopbackServer, type WireRequest } from "../host/testing/loopbackServer";
import { installNodeHttpPlugin } from "../host/testing/nodeHttpPlugin";
import type { CurlProvider } from "../providers/types";
import { DEFAULT_RESPONSE_SETTINGS } from "../settings/readers";
import { collectAnswer, fetchAIResponse } from "./chat";
import { transcribeAudio } from "./stt";

let fake: FakeHost;
let server: LoopbackServer;

beforeEach(async () => {
  fake = installFake();
  server = await startLoopbackServer((x) => {
    x.response.writeHead(200, { "Content-Type": "application/json" });
    x.response.end(JSON.stringify({ choices: [{ message: { content: "ok" } }], text: "heard" }));
  });
  const loop = new URL(server.origin);
  installNodeHttpPlugin(fake, { route: (u) => new URL(u.pathname + u.search, loop) });
});
afterEach(async () => {
  await server?.close();
});

const variables = { api_key: "sk-test", model: "m-1" };
const basic = (login: string) => `Basic ${Buffer.from(login).toString("base64")}`;
const MESSAGES = `"messages":[{"role":"user","content":"{{TEXT}}"}]`;

function chat(curl: string) {
  const provider: CurlProvider = { id: "pasted", curl, responseContentPath: "choices[0].message.content", streaming: false };
  return collectAnswer(
    fetchAIResponse({ provider, selectedProvider: { provider: "pasted", variables }, systemPrompt: "", userMessage: "Hi", hosted: false, responseSettings: DEFAULT_RESPONSE_SETTINGS }),
  );
}

interface Wire {
  method: string;
  url: string;
  headers?: Record<string, string>;
  body?: unknown;
}

function expectWire(got: WireRequest, want: Wire) {
  expect(got.method).toBe(want.method);
  expect(got.url).toBe(want.url);
  for (const [name, value] of Object.entries(want.headers ?? {})) expect([name, headerOf(got, name)]).toEqual([name, value]);
  if (want.body !== undefined) expect(JSON.parse(got.body.toString("utf8"))).toEqual(want.body);
}

describe("pasted chat lines on the wire", () => {
  it.each<[string, string, Wire]>([
    [
      "flags before the URL",
      `curl -s -S -L -N https://api.example/v1/chat -H "Authorization: Bearer {{API_KEY}}" -d '{"model":"{{MODEL}}",${MESSAGES}}'`,
      { method: "POST", url: "/v1/chat", headers: { authorization: "Bearer sk-test" }, body: { model: "m-1", messages: [{ role: "user", content: "Hi" }] } },
    ],
    [
      "a $'…' body with a quote in it",
      `curl --compressed --no-buffer https://api.example/v1/chat -d $'{"note":"it\\'s",${MESSAGES}}'`,
      { method: "POST", url: "/v1/chat", headers: { "accept-encoding": "deflate, gzip, br, zstd" }, body: { note: "it's", messages: [{ role: "user", content: "Hi" }] } },
    ],
    [
      "--url and --json",
      `curl --url https://api.example/v1/chat --json '{${MESSAGES}}'`,
      { method: "POST", url: "/v1/chat", headers: { accept: "application/json", "content-type": "application/json" }, body: { messages: [{ role: "user", content: "Hi" }] } },
    ],
    [
      "a -u login",
      `curl -u "{{API_KEY}}:" https://api.example/v1/chat -d '{${MESSAGES}}'`,
      { method: "POST", url: "/v1/chat", headers: { authorization: basic("sk-test:") } },
    ],
    [
      "a -u login under a header of its own",
      `curl -u "user:pw" -H "Authorization: Bearer {{API_KEY}}" https://api.example/v1/chat -d '{${MESSAGES}}'`,
      { method: "POST", url: "/v1/chat", headers: { authorization: "Bearer sk-test" } },
    ],
    ["-G", `curl -G https://api.example/v1/ask -d model={{MODEL}} -d q=a+b`, { method: "GET", url: "/v1/ask?model=m-1&q=a+b" }],
  ])("%s", async (_name, curl, want) => {
    expect(await chat(curl)).toEqual({ ok: true, text: "ok" });
    expect(server.exchanges).toHaveLength(1);
    expectWire(server.exchanges[0].request, want);
  });

  it.each([
    [`curl https://api.example/v1/chat -d @body.json`, 'Option -d reads the file "body.json"'],
    [`curl https://api.example/v1/chat -d @-`, "Option -d reads standard input"],
    [`curl https://api.example/v1/chat -d '{${MESSAGES}}' --frobnicate 1`, "Unknown curl option: --frobnicate"],
  ])("sends nothing for %s and says why", async (curl, message) => {
    const answer = await chat(curl);
    expect(answer.ok).toBe(false);
    if (!answer.ok) expect(answer.message).toContain(`Failed to parse curl: ${message}`);
    expect(server.exchanges).toHaveLength(0);
  });
});

describe("pasted speech-to-text lines on the wire", () => {
  it("sends a -u login as Basic authorization with the recording as the raw body", async () => {
    const provider: CurlProvider = {
      id: "pasted-stt",
      curl: `curl -sS -X POST https://stt.example/v1/recognize -u "apikey:{{API_KEY}}" -H "Content-Type: audio/wav" --data-binary @{{AUDIO}}`,
      responseContentPath: "text",
      streaming: false,
    };
    const audio = new Blob([new Uint8Array([82, 73, 70, 70, 1, 2, 3, 4])], { type: "audio/wav" });
    expect(await transcribeAudio({ provider, selectedProvider: { provider: "pasted-stt", variables }, audio, hosted: false })).toEqual({ ok: true, text: "heard" });
    const got = server.exchanges[0].request;
    expectWire(got, { method: "POST", url: "/v1/recognize", headers: { authorization: basic("apikey:sk-test") } });
    expect([...got.body]).toEqual([82, 73, 70, 70, 1, 2, 3, 4]);
  });
});
