/// <reference types="node" />
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFake } from "../../../tests/unit/helpers";
import type { FakeHost } from "../host/fake";
import { installNodeHttpPlugin, type NodeHttpPlugin } from "../host/testing/nodeHttpPlugin";
import { startLoopbackServer, templateHeaders, writePiece, type Exchange, type LoopbackServer } from "../host/testing/loopbackServer";
import { BUILT_IN_AI_PROVIDERS } from "../providers/catalogue";
import type { CurlProvider, ProviderSelection } from "../providers/types";
import { FORMATTING_RULES } from "../settings/keys";
import { DEFAULT_RESPONSE_SETTINGS } from "../settings/readers";
import { collectAnswer, fetchAIResponse, type ChatItem, type ChatRequest } from "./chat";

let fake: FakeHost;
let plugin: NodeHttpPlugin;
let server: LoopbackServer;

const SYSTEM = `Be brief. IMPORTANT: Carefully assess the complexity and scope of the question, then adjust your response length accordingly. For simple questions, be brief (2-4 sentences). For moderate questions, provide balanced detail (1-2 paragraphs). For complex questions, give comprehensive answers with appropriate depth. Always match the response length to what the question actually requires - no more, no less. Respond in English. ${FORMATTING_RULES}`;

function provider(overrides: Partial<CurlProvider> = {}): CurlProvider {
  return {
    id: "loop",
    curl: `curl ${server.origin}/v1/chat/completions -H "Authorization: Bearer {{API_KEY}}" -d '{"model": "{{MODEL}}", "messages": [{"role": "system", "content": "{{SYSTEM_PROMPT}}"}, {"role": "user", "content": "{{TEXT}}"}]}'`,
    responseContentPath: "choices[0].message.content",
    streaming: true,
    ...overrides,
  };
}
const selection: ProviderSelection = { provider: "loop", variables: { api_key: "sk-test", model: "m-1" } };

function ask(overrides: Partial<ChatRequest> = {}): ChatRequest {
  return { provider: provider(), selectedProvider: selection, systemPrompt: "Be brief.", userMessage: "Hi", hosted: false, responseSettings: DEFAULT_RESPONSE_SETTINGS, ...overrides };
}

async function items(stream: AsyncIterable<ChatItem>): Promise<ChatItem[]> {
  const out: ChatItem[] = [];
  for await (const item of stream) out.push(item);
  return out;
}

const delta = (text: string) => `data: ${JSON.stringify({ choices: [{ delta: { content: text } }] })}\n\n`;

/** Answers with an event stream, writing each piece only after the page has read the previous one. */
function answerPieces(pieces: (string | Buffer)[], status = 200) {
  return async (x: Exchange) => {
    x.response.writeHead(status, { "Content-Type": "text/event-stream" });
    for (const p of pieces) {
      const before = plugin.reads.flat().length;
      await writePiece(x.response, p);
      await plugin.waitForReads(before + 1);
    }
    x.response.end();
  };
}

beforeEach(() => {
  localStorage.clear();
  fake = installFake();
  plugin = installNodeHttpPlugin(fake);
});
afterEach(async () => {
  await server?.close();
});

describe("provider road against a loopback server", () => {
  const e = Buffer.from(delta("é"));
  const split = e.indexOf(Buffer.from("é")) + 1; // inside the two bytes of é
  it.each<[string, (string | Buffer)[], string[]]>([
    ["pieces as they come", [delta("Hel"), delta("lo")], ["Hel", "lo"]],
    ["a UTF-8 character split in two", [e.subarray(0, split), e.subarray(split)], ["é"]],
    ["a data line split across pieces", ['data: {"choices":[{"del', 'ta":{"content":"x"}}]}\n'], ["x"]],
    ["CRLF lines", [delta("a").replace(/\n/g, "\r\n"), "data: [DONE]\r\n\r\n"], ["a"]],
    ["a final line without line feed", [delta("a"), `data: ${JSON.stringify({ choices: [{ delta: { content: "z" } }] })}`], ["a", "z"]],
    ["non-JSON payloads, comments and event names", ["data: hello\n", ": keep-alive\n", "event: ping\n", "data:\n", delta("ok")], ["ok"]],
    ["data after [DONE]", [delta("a"), "data: [DONE]\n\n", delta("b")], ["a", "b"]],
    ["cohere content deltas", ['data: {"type":"content-delta","delta":{"message":{"content":{"text":"co"}}}}\n\n'], ["co"]],
  ])("%s", async (_name, pieces, want) => {
    server = await startLoopbackServer(answerPieces(pieces));
    expect(await items(fetchAIResponse(ask()))).toEqual(want.map((text) => ({ type: "piece", text })));
    if (pieces.length > 1) expect(plugin.reads[0].length).toBeGreaterThanOrEqual(pieces.length);
  });

  // An event that carries an error has no answer text: it is skipped like any other, and the
  // answer goes on with the events after it.
  it.each<[string, string]>([
    ["an error member", `data: ${JSON.stringify({ error: { message: "Rate limit reached", type: "requests" } })}\n\n`],
    ["an error event", `event: error\ndata: ${JSON.stringify({ type: "error", error: { type: "overloaded_error", message: "Rate limit reached" } })}\n\n`],
    ["an error text", `data: ${JSON.stringify({ error: "Rate limit reached" })}\n\n`],
  ])("skips %s in the stream and reads on", async (_name, event) => {
    server = await startLoopbackServer(answerPieces([delta("par"), event, delta("late")]));
    expect(await items(fetchAIResponse(ask()))).toEqual([
      { type: "piece", text: "par" },
      { type: "piece", text: "late" },
    ]);
  });

  it("reads events whose error member is null as usual", async () => {
    server = await startLoopbackServer(answerPieces([`data: ${JSON.stringify({ choices: [{ delta: { content: "ok" } }], error: null })}\n\n`]));
    expect(await items(fetchAIResponse(ask()))).toEqual([{ type: "piece", text: "ok" }]);
  });

  it("takes the hosted flag and the response settings from the request, not from storage", async () => {
    localStorage.setItem("Halvora_api_enabled", "true");
    localStorage.setItem("response_settings", JSON.stringify({ responseLength: "short", language: "german" }));
    server = await startLoopbackServer(answerPieces([delta("ok")]));
    expect(await items(fetchAIResponse(ask()))).toEqual([{ type: "piece", text: "ok" }]);
    expect(JSON.parse(server.exchanges[0].request.body.toString()).messages[0].content).toBe(SYSTEM);
  });

  it("gives a 401 with its body as exactly one failure item", async () => {
    server = await startLoopbackServer((x) => {
      x.response.writeHead(401, "Unauthorized", { "Content-Type": "application/json" });
      x.response.end('{"error":"bad key"}');
    });
    expect(await items(fetchAIResponse(ask()))).toEqual([{ type: "failure", message: 'API request failed: 401 Unauthorized - {"error":"bad key"}' }]);
  });

  it("stops on abort mid-stream: the server's socket closes and no piece follows", async () => {
    let release!: () => void;
    const more = new Promise<void>((r) => (release = r));
    let lateWritten!: () => void;
    const late = new Promise<void>((r) => (lateWritten = r));
    server = await startLoopbackServer(async (x) => {
      x.response.writeHead(200, { "Content-Type": "text/event-stream" });
      await writePiece(x.response, delta("first"));
      await more;
      x.response.write(delta("late"));
      lateWritten();
    });
    const ac = new AbortController();
    const got: ChatItem[] = [];
    const done = (async () => {
      for await (const item of fetchAIResponse(ask({ signal: ac.signal }))) {
        got.push(item);
        ac.abort();
      }
    })();
    await done;
    await server.exchanges[0].closed;
    release();
    await late;
    expect(got).toEqual([{ type: "piece", text: "first" }]);
  });

  it("hands out transport and parse failures as items, after the pieces", async () => {
    server = await startLoopbackServer((x) => {
      x.response.writeHead(200, { "Content-Type": "application/json" });
      x.response.end("not json");
    });
    expect(await collectAnswer(fetchAIResponse(ask({ provider: provider({ streaming: false }) })))).toEqual({
      ok: false,
      partial: "",
      message: expect.stringMatching(/^Failed to parse non-streaming response: /),
    });
    await server.close();
    const closed = await items(fetchAIResponse(ask()));
    expect(closed).toEqual([{ type: "failure", message: expect.stringMatching(/^Network error during API request: /) }]);
  });

  it("reads a non-streaming answer at its path", async () => {
    server = await startLoopbackServer((x) => x.response.end('{"content":[{"text":"whole"}]}'));
    expect(await collectAnswer(fetchAIResponse(ask({ provider: provider({ streaming: false, responseContentPath: "content[0].text" }) })))).toEqual({
      ok: true,
      text: "whole",
    });
  });
});

describe("images", () => {
  it("names a held screenshot to the HTTP plugin, its reference where its base64 goes; base64 goes as it is", async () => {
    server = await startLoopbackServer(answerPieces([delta("ok")]));
    const curl = `curl ${server.origin}/v1/chat/completions -d '{"model": "{{MODEL}}", "messages": [{"role": "user", "content": [{"type": "text", "text": "{{TEXT}}"}, {"type": "image_url", "image_url": {"url": "data:image/png;base64,{{IMAGE}}"}}]}]}'`;
    const held = `held-image:${"c".repeat(32)}`;
    expect(await collectAnswer(fetchAIResponse(ask({ provider: provider({ curl }), imagesBase64: ["QUJD", held] })))).toEqual({ ok: true, text: "ok" });
    const [config] = fake.callsTo("plugin:http|fetch").map((a) => a.clientConfig as { heldImages?: string[] });
    expect(config.heldImages).toEqual(["c".repeat(32)]);
    const urls = (JSON.parse(server.exchanges[0].request.body.toString()) as { messages: { content: { image_url?: { url: string } }[] }[] }).messages[0].content.flatMap((c) => (c.image_url ? [c.image_url.url] : []));
    expect(urls).toEqual(["data:image/png;base64,QUJD", `data:image/png;base64,${held}`]);

    await collectAnswer(fetchAIResponse(ask({ provider: provider({ curl }), imagesBase64: ["QUJD"] })));
    expect((fake.callsTo("plugin:http|fetch")[1].clientConfig as object)).not.toHaveProperty("heldImages");
  });
});

describe("configuration failures", () => {
  beforeEach(async () => {
    server = await startLoopbackServer((x) => x.response.end());
  });

  it.each<[string, Partial<ChatRequest>, string]>([
    ["no provider", { provider: undefined }, "Provider not provided"],
    ["no selection", { selectedProvider: undefined }, "Selected provider not provided"],
    ["unparsable template", { provider: { id: "x", curl: "curl 'open", responseContentPath: "", streaming: true } }, "Failed to parse curl: Unterminated single-quoted string"],
    ["blank variable", { selectedProvider: { provider: "loop", variables: { api_key: "sk", model: "  " } } }, "Missing required variable: model. Please configure it in settings."],
    ["empty question", { userMessage: "" }, "User message is required"],
    ["images without an image part", { imagesBase64: ["AAAA"] }, "Provider loop does not support image input"],
  ])("%s", async (_name, overrides, message) => {
    expect(await items(fetchAIResponse(ask(overrides)))).toEqual([{ type: "failure", message: `Error in fetchAIResponse: ${message}` }]);
    expect(server.exchanges).toHaveLength(0);
  });

  it("reads a missing key from the credential store, and sends nothing when the store cannot be reached", async () => {
    const noKey: ProviderSelection = { provider: "loop", variables: { model: "m-1" }, storedSecrets: ["api_key"] };
    fake.keychain.set("halvora.provider.ai.loop.api_key", "sk-stored");
    await items(fetchAIResponse(ask({ selectedProvider: noKey })));
    expect(server.exchanges[0].request.headers).toContainEqual(["authorization", "Bearer sk-stored"]);

    // A key the selection does not claim (left behind by an earlier provider) is never sent.
    for (const variables of [{ model: "m-1" }, { model: "m-1", api_key: "" }] as Record<string, string>[]) {
      expect(await items(fetchAIResponse(ask({ selectedProvider: { provider: "loop", variables } })))).toEqual([
        { type: "failure", message: "Error in fetchAIResponse: Missing required variable: api_key. Please configure it in settings." },
      ]);
    }
    expect(server.exchanges).toHaveLength(1);

    fake.on("plugin:keychain|get_item", { error: "org.freedesktop.secrets was not provided by any service files" });
    expect(await items(fetchAIResponse(ask({ selectedProvider: noKey })))).toEqual([
      {
        type: "failure",
        message: "Error in fetchAIResponse: Cannot read api_key from the credential store: org.freedesktop.secrets was not provided by any service files",
      },
    ]);
    expect(server.exchanges).toHaveLength(1);
  });

  it("ends at once with nothing sent when already aborted", async () => {
    const ac = new AbortController();
    ac.abort();
    expect(await items(fetchAIResponse(ask({ signal: ac.signal })))).toEqual([]);
    expect(fake.callsTo("plugin:http|fetch")).toEqual([]);
  });
});

// The bodies every built-in chat template must put on the wire for the question "Hi" with a
// system prompt, history of one exchange and no image.
const HISTORY = [
  { role: "user" as const, content: "Earlier?" },
  { role: "assistant" as const, content: "Yes." },
];
const OPENAI_BODY = {
  model: "m-1",
  messages: [
    { role: "system", content: SYSTEM },
    { role: "user", content: "Earlier?" },
    { role: "assistant", content: "Yes." },
    { role: "user", content: [{ type: "text", text: "Hi" }] },
  ],
  stream: true,
};
const BEARER = ["Authorization", "Bearer sk-test"];
const JSON_TYPE = ["Content-Type", "application/json"];
const WIRE: Record<string, { url: string; method: string; headers: string[][]; body: unknown }> = {
  openai: { url: "https://api.openai.com/v1/chat/completions", method: "POST", headers: [JSON_TYPE, BEARER], body: OPENAI_BODY },
  claude: {
    url: "https://api.anthropic.com/v1/messages",
    method: "POST",
    headers: [["x-api-key", "sk-test"], ["anthropic-version", "2023-06-01"], ["anthropic-dangerous-direct-browser-access", "true"], JSON_TYPE],
    body: {
      model: "m-1",
      system: SYSTEM,
      messages: [
        { role: "user", content: "Earlier?" },
        { role: "assistant", content: "Yes." },
        { role: "user", content: [{ type: "text", text: "Hi" }] },
      ],
      max_tokens: 1024,
      stream: true,
    },
  },
  grok: { url: "https://api.x.ai/v1/chat/completions", method: "POST", headers: [JSON_TYPE, BEARER], body: OPENAI_BODY },
  gemini: { url: "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", method: "POST", headers: [BEARER, JSON_TYPE], body: OPENAI_BODY },
  mistral: { url: "https://api.mistral.ai/v1/chat/completions", method: "POST", headers: [JSON_TYPE, BEARER], body: OPENAI_BODY },
  cohere: {
    url: "https://api.cohere.com/v2/chat",
    method: "POST",
    headers: [BEARER, JSON_TYPE],
    body: {
      model: "m-1",
      preamble: SYSTEM,
      messages: [
        { role: "user", content: "Earlier?" },
        { role: "assistant", content: "Yes." },
        { role: "user", content: [{ type: "text", text: "Hi" }] },
      ],
      stream: true,
    },
  },
  groq: {
    url: "https://api.groq.com/openai/v1/chat/completions",
    method: "POST",
    headers: [JSON_TYPE, BEARER],
    body: {
      model: "m-1",
      messages: OPENAI_BODY.messages,
      temperature: 1,
      max_completion_tokens: 8192,
      top_p: 1,
      stream: true,
      reasoning_effort: "medium",
      stop: null,
    },
  },
  perplexity: { url: "https://api.perplexity.ai/chat/completions", method: "POST", headers: [BEARER, JSON_TYPE], body: OPENAI_BODY },
  openrouter: { url: "https://openrouter.ai/api/v1/chat/completions", method: "POST", headers: [JSON_TYPE, BEARER], body: OPENAI_BODY },
  ollama: { url: "http://localhost:11434/v1/chat/completions", method: "POST", headers: [BEARER, JSON_TYPE], body: OPENAI_BODY },
};

describe("built-in chat templates on the wire", () => {
  it.each(BUILT_IN_AI_PROVIDERS.map((p) => [p.id, p] as const))("%s", async (id, builtIn) => {
    server = await startLoopbackServer((x) => {
      x.response.writeHead(200, { "Content-Type": "text/event-stream" });
      x.response.end(delta("ok"));
    });
    const loop = new URL(server.origin);
    plugin = installNodeHttpPlugin(fake, { route: (u) => new URL(u.pathname + u.search, loop) });
    const answer = await collectAnswer(
      fetchAIResponse({ provider: builtIn, selectedProvider: { provider: id, variables: { api_key: "sk-test", model: "m-1" } }, systemPrompt: "Be brief.", history: HISTORY, userMessage: "Hi", hosted: false, responseSettings: DEFAULT_RESPONSE_SETTINGS }),
    );
    expect(answer).toEqual({ ok: true, text: "ok" });
    const want = WIRE[id];
    const got = server.exchanges[0].request;
    const asked = new URL(want.url);
    expect(got.method).toBe(want.method);
    expect(got.url).toBe(asked.pathname + asked.search);
    expect(got.headers.find(([n]) => n.toLowerCase() === "host")?.[1]).toBe(asked.host);
    expect(templateHeaders(got)).toEqual(want.headers.map(([n, v]) => [n.toLowerCase(), v]));
    const body = got.body.toString("utf8");
    expect(body).toBe(JSON.stringify(want.body));
  });
});
