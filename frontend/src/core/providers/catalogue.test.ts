import { describe, expect, it } from "vitest";
import { parseCurl, type ParsedCurl } from "../curl/parser";
import { extractVariables } from "../curl/template";
import { BUILT_IN_AI_PROVIDERS, BUILT_IN_STT_PROVIDERS } from "./catalogue";

const parse = (t: string): ParsedCurl => {
  const r = parseCurl(t);
  if (!r.ok) throw new Error(r.error);
  return r.command;
};

const chatMessages = [
  { role: "system", content: "{{SYSTEM_PROMPT}}" },
  {
    role: "user",
    content: [
      { type: "text", text: "{{TEXT}}" },
      { type: "image_url", image_url: { url: "data:image/png;base64,{{IMAGE}}" } },
    ],
  },
];
const chatBody = { model: "{{MODEL}}", messages: chatMessages };
const JSON_BEARER = { "Content-Type": "application/json", Authorization: "Bearer {{API_KEY}}" };
const BEARER_JSON = { Authorization: "Bearer {{API_KEY}}", "Content-Type": "application/json" };

const chatTable: [string, string, string, boolean, Record<string, string>, unknown, string][] = [
  ["openai", "https:", "/v1/chat/completions", false, JSON_BEARER, chatBody, "choices[0].message.content"],
  [
    "claude",
    "https:",
    "/v1/messages",
    false,
    { "x-api-key": "{{API_KEY}}", "anthropic-version": "2023-06-01", "anthropic-dangerous-direct-browser-access": "true", "content-type": "application/json" },
    {
      model: "{{MODEL}}",
      system: "{{SYSTEM_PROMPT}}",
      messages: [
        {
          role: "user",
          content: [
            { type: "text", text: "{{TEXT}}" },
            { type: "image", source: { type: "base64", media_type: "image/png", data: "{{IMAGE}}" } },
          ],
        },
      ],
      max_tokens: 1024,
    },
    "content[0].text",
  ],
  ["grok", "https:", "/v1/chat/completions", false, JSON_BEARER, chatBody, "choices[0].message.content"],
  ["gemini", "https:", "/v1beta/openai/chat/completions", false, BEARER_JSON, chatBody, "choices[0].message.content"],
  [
    "mistral",
    "https:",
    "/v1/chat/completions",
    false,
    JSON_BEARER,
    {
      model: "{{MODEL}}",
      messages: [
        chatMessages[0],
        {
          role: "user",
          content: [
            { type: "text", text: "{{TEXT}}" },
            { type: "image_url", image_url: "data:image/png;base64,{{IMAGE}}" },
          ],
        },
      ],
    },
    "choices[0].message.content",
  ],
  ["cohere", "https:", "/v2/chat", true, BEARER_JSON, { model: "{{MODEL}}", preamble: "{{SYSTEM_PROMPT}}", messages: [chatMessages[1]] }, "message.content[0].text"],
  [
    "groq",
    "https:",
    "/openai/v1/chat/completions",
    false,
    JSON_BEARER,
    { ...chatBody, temperature: 1, max_completion_tokens: 8192, top_p: 1, stream: true, reasoning_effort: "medium", stop: null },
    "choices[0].message.content",
  ],
  ["perplexity", "https:", "/chat/completions", true, BEARER_JSON, chatBody, "choices[0].message.content"],
  ["openrouter", "https:", "/api/v1/chat/completions", false, JSON_BEARER, chatBody, "choices[0].message.content"],
  ["ollama", "http:", "/v1/chat/completions", true, BEARER_JSON, chatBody, "choices[0].message.content"],
];

describe("built-in chat providers", () => {
  it("are the ten of the table, in order", () => {
    expect(BUILT_IN_AI_PROVIDERS.map((p) => p.id)).toEqual(chatTable.map((r) => r[0]));
  });
  it.each(chatTable)("%s", (id, scheme, pathname, namesPost, headers, body, responsePath) => {
    const p = BUILT_IN_AI_PROVIDERS.find((x) => x.id === id)!;
    const c = parse(p.curl);
    const url = new URL(c.url!);
    expect(url.protocol).toBe(scheme);
    expect(url.pathname).toBe(pathname);
    expect(c.params).toBeUndefined();
    expect(c.method).toBe("POST");
    expect(/-X POST/.test(p.curl)).toBe(namesPost);
    expect(c.header).toEqual(headers);
    expect(Object.keys(c.header)).toEqual(Object.keys(headers));
    expect(c.data).toEqual(body);
    expect(JSON.stringify(c.data)).toBe(JSON.stringify(body));
    expect(p.responseContentPath).toBe(responsePath);
    expect(p.streaming).toBe(true);
    expect(p.name).toBeUndefined();
    expect(extractVariables(p.curl).map((v) => v.key)).toEqual(expect.arrayContaining(["api_key", "model"]));
    expect(extractVariables(p.curl)).toHaveLength(2);
    if (id === "ollama") expect(url.port).toBe("11434");
  });
});

const sttTable: [string, string, string, Record<string, string> | undefined, Record<string, string>, { form?: string[]; data?: unknown }, string[], string][] = [
  ["openai-whisper", "OpenAI Whisper", "/v1/audio/transcriptions", undefined, { Authorization: "Bearer {{API_KEY}}" }, { form: ["file={{AUDIO}}", "model={{MODEL}}"] }, ["api_key", "model"], "text"],
  [
    "groq",
    "Groq Whisper",
    "/openai/v1/audio/transcriptions",
    undefined,
    { Authorization: "bearer {{API_KEY}}" },
    { form: ["file={{AUDIO}}", "model={{MODEL}}", "temperature=0", "response_format=text", "language=en"] },
    ["api_key", "model"],
    "text",
  ],
  ["elevenlabs-stt", "ElevenLabs Speech-to-Text", "/v1/speech-to-text", undefined, { "xi-api-key": "{{API_KEY}}" }, { form: ["file={{AUDIO}}", "model_id={{MODEL}}"] }, ["api_key", "model"], "text"],
  [
    "google-stt",
    "Google Speech-to-Text",
    "/v1/speech:recognize",
    undefined,
    { Authorization: "Bearer {{API_KEY}}", "Content-Type": "application/json", "x-goog-user-project": "{{PROJECT_ID}}" },
    { data: { config: { encoding: "LINEAR16", sampleRateHertz: 16000, languageCode: "en-US" }, audio: { content: "{{AUDIO}}" } } },
    ["api_key", "project_id"],
    "results[0].alternatives[0].transcript",
  ],
  [
    "deepgram-stt",
    "Deepgram Speech-to-Text",
    "/v1/listen",
    { model: "{{MODEL}}" },
    { Authorization: "TOKEN {{API_KEY}}", "Content-Type": "audio/wav" },
    { data: { "{{AUDIO}}": undefined } },
    ["model", "api_key"],
    "results.channels[0].alternatives[0].transcript",
  ],
  [
    "azure-stt",
    "Azure Speech-to-Text",
    "/speech/recognition/conversation/cognitiveservices/v1",
    { language: "en-US" },
    { "Ocp-Apim-Subscription-Key": "{{API_KEY}}", "Content-Type": "audio/wav" },
    { data: { "{{AUDIO}}": undefined } },
    ["region", "api_key"],
    "DisplayText",
  ],
  [
    "speechmatics-stt",
    "Speechmatics",
    "/v2/jobs",
    undefined,
    { Authorization: "Bearer {{API_KEY}}" },
    { form: ["data_file={{AUDIO}}", 'config={"type": "transcription", "transcription_config": {"language": "en"}}'] },
    ["api_key"],
    "job.id",
  ],
  ["rev-ai-stt", "Rev.ai Speech-to-Text", "/speechtotext/v1/jobs", undefined, { Authorization: "Bearer {{API_KEY}}" }, { form: ["media={{AUDIO}}", "options={{OPTIONS}}"] }, ["api_key", "options"], "id"],
  [
    "ibm-watson-stt",
    "IBM Watson Speech-to-Text",
    "/v1/recognize",
    undefined,
    { Authorization: "Basic {{API_KEY}}", "Content-Type": "audio/wav" },
    { data: { "{{AUDIO}}": undefined } },
    ["api_key"],
    "results[0].alternatives[0].transcript",
  ],
];

describe("built-in speech-to-text providers", () => {
  it("are the nine of the table, in order", () => {
    expect(BUILT_IN_STT_PROVIDERS.map((p) => p.id)).toEqual(sttTable.map((r) => r[0]));
  });
  it.each(sttTable)("%s", (id, name, pathname, params, headers, body, variables, responsePath) => {
    const p = BUILT_IN_STT_PROVIDERS.find((x) => x.id === id)!;
    const c = parse(p.curl);
    expect(p.name).toBe(name);
    expect(p.curl).toMatch(/-X POST/);
    expect(c.method).toBe("POST");
    expect(c.url!.startsWith("https://")).toBe(true);
    expect(new URL(c.url!).pathname).toBe(pathname);
    expect(c.params).toEqual(params && Object.entries(params));
    expect(c.header).toEqual(headers);
    expect(Object.keys(c.header)).toEqual(Object.keys(headers));
    expect(c.form).toEqual(body.form);
    expect(c.data).toEqual(body.data);
    expect(extractVariables(p.curl).map((v) => v.key)).toEqual(variables);
    expect(p.responseContentPath).toBe(responsePath);
    expect(p.streaming).toBe(false);
    if (id === "azure-stt") expect(c.url!.startsWith("https://{{REGION}}.")).toBe(true);
    if (id === "ibm-watson-stt") expect(c.url).toContain("us-south");
  });
});
