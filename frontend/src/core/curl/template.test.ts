import { describe, expect, it } from "vitest";
import { parseCurl, type JsonValue, type ParsedCurl } from "./parser";
import { buildChatRequest, buildMessages, buildRequestHeaders, buildRequestUrl, extractVariables, fillUserMessage, getByPath, streamDelta, substitute } from "./template";

const parse = (t: string): ParsedCurl => {
  const r = parseCurl(t);
  if (!r.ok) throw new Error(r.error);
  return r.command;
};

describe("extractVariables", () => {
  it("lists user placeholders once, in order, without the reserved ones", () => {
    expect(extractVariables("{{MODEL}} {{API_KEY}} {{TEXT}} {{MODEL}} {{SYSTEM_PROMPT}} {{IMAGE}} {{AUDIO}} {{PROJECT_ID}}")).toEqual([
      { key: "model", value: "MODEL" },
      { key: "api_key", value: "API_KEY" },
      { key: "project_id", value: "PROJECT_ID" },
    ]);
  });
  it.each([["{{model}}"], ["{{MODEL2}}"], ["{{ MODEL }}"], ["{{}}"]])("%s is no placeholder", (t) => {
    expect(extractVariables(t)).toEqual([]);
  });
  it("answers an empty list for a template that is not text", () => {
    expect(extractVariables(undefined)).toEqual([]);
  });
  it.each([
    ["curl https://a.example -H 'K: {{API_KEY}}' | jq '.{{FIELD}}'", ["API_KEY"]],
    ["curl https://a.example -H 'K: {{API_KEY}}' # {{NOTE}}", ["API_KEY"]],
    ["curl https://a.example -d '{\"m\":\"{{MODEL}}\"}' && echo {{DONE}}; echo {{LATER}}", ["MODEL"]],
    ["curl https://a.example/{{MODEL}} > {{OUT}} 2>/dev/null", ["MODEL"]],
    ["curl https://a.example \\\n  -H 'K: {{API_KEY}}' \\\n  -d '# {{MODEL}}'", ["API_KEY", "MODEL"]],
    // A line the shell cannot read is searched whole.
    ["curl https://a.example -d '{{MODEL}} # {{NOTE}}", ["MODEL", "NOTE"]],
  ])("%s asks for the command's own placeholders", (t, names) => {
    expect(extractVariables(t).map((v) => v.value)).toEqual(names);
  });
});

describe("substitute", () => {
  it.each([
    ["a {{X}} b {{Y}}", { X: "1" }, "a 1 b {{Y}}"],
    ["{{X}}{{X}}", { X: "$&$$" }, "$&$$$&$$"],
    ["{{X}}", { X: "{{Y}}", Y: "no" }, "{{Y}}"],
    ["{{x}} {{MODEL2}}", { x: "1", MODEL2: "2" }, "{{x}} {{MODEL2}}"],
  ])("%s", (input, map, want) => {
    expect(substitute(input, map)).toBe(want);
  });
  it("walks lists and objects, keeps names and order, leaves other values alone", () => {
    const out = substitute({ b: ["{{X}}", 1, true, null], a: { "{{X}}": "{{X}}" } }, { X: "v" });
    expect(out).toEqual({ b: ["v", 1, true, null], a: { "{{X}}": "v" } });
    expect(Object.keys(out)).toEqual(["b", "a"]);
  });
});

const USER: JsonValue = {
  role: "user",
  content: [
    { type: "text", text: "{{TEXT}}" },
    { type: "image_url", image_url: { url: "data:image/png;base64,{{IMAGE}}" } },
  ],
};

describe("fillUserMessage", () => {
  it("repeats the image part once per image, in order", () => {
    const m = fillUserMessage(USER, "hi", ["A", "B", "C"]) as { content: unknown[] };
    expect(m.content).toEqual([
      { type: "text", text: "hi" },
      { type: "image_url", image_url: { url: "data:image/png;base64,A" } },
      { type: "image_url", image_url: { url: "data:image/png;base64,B" } },
      { type: "image_url", image_url: { url: "data:image/png;base64,C" } },
    ]);
  });
  it("drops the image part without images and keeps a second image item as written", () => {
    expect(fillUserMessage(USER, "hi", [])).toEqual({ role: "user", content: [{ type: "text", text: "hi" }] });
    const two = { content: ["{{IMAGE}}", "{{IMAGE}}"] };
    expect(fillUserMessage(two, "", ["A"])).toEqual({ content: ["A", "{{IMAGE}}"] });
  });
  it("fills a nested image list inside each copy with that copy's image only", () => {
    const nested: JsonValue = {
      role: "user",
      parts: [
        { text: "{{TEXT}}" },
        { kind: "images", items: [{ inline: { data: "{{IMAGE}}" } }, { label: "shot {{IMAGE}}" }] },
      ],
    };
    expect(fillUserMessage(nested, "hi", ["A", "B", "C"])).toEqual({
      role: "user",
      parts: [
        { text: "hi" },
        { kind: "images", items: [{ inline: { data: "A" } }, { label: "shot A" }] },
        { kind: "images", items: [{ inline: { data: "B" } }, { label: "shot B" }] },
        { kind: "images", items: [{ inline: { data: "C" } }, { label: "shot C" }] },
      ],
    });
    expect(fillUserMessage(nested, "hi", [])).toEqual({ role: "user", parts: [{ text: "hi" }] });
  });
  it("keeps every character of the question and never reads placeholders inside it", () => {
    const q = `say "$$" and $& \\ {{API_KEY}} {{IMAGE}}\nnext`;
    const m = fillUserMessage(USER, q, ["IMG"]) as { content: { text?: string }[] };
    expect(m.content[0].text).toBe(q);
    expect(m.content).toHaveLength(2);
  });
});

describe("buildMessages", () => {
  const history = [
    { role: "user" as const, content: "old q {{API_KEY}}" },
    { role: "assistant" as const, content: "old a" },
  ];
  it("puts history before the filled message, keeping template messages around it", () => {
    const tpl: JsonValue[] = [{ role: "system", content: "S" }, USER, { role: "assistant", content: "after" }];
    expect(buildMessages(tpl, history, "q", [])).toEqual([
      { role: "system", content: "S" },
      ...history,
      { role: "user", content: [{ type: "text", text: "q" }] },
      { role: "assistant", content: "after" },
    ]);
  });
  it("without a {{TEXT}} message sends history then a plain user message", () => {
    expect(buildMessages([{ role: "system", content: "S" }], history, "q", ["X"])).toEqual([...history, { role: "user", content: "q" }]);
  });
});

describe("getByPath", () => {
  const v = { choices: [{ message: { content: "hi" } }], n: null, "0": "zero", list: [1, [2, 3]] };
  it.each([
    ["choices[0].message.content", "hi"],
    ["choices.0.message.content", "hi"],
    ["list[1][0]", 2],
    ["0", "zero"],
    ["choices[1].message", undefined],
    ["n.x", undefined],
    ["missing.deep.path", undefined],
    ["choices[0].message.content.length", undefined],
  ])("%s", (p, want) => {
    expect(getByPath(v, p)).toEqual(want);
  });
  it("an empty path gives the value itself", () => {
    expect(getByPath(v, "")).toBe(v);
  });
});

describe("streamDelta", () => {
  it.each([
    [{ choices: [{ delta: { content: "a" } }] }, "choices[0].message.content", "a"],
    [{ type: "content_block_delta", delta: { type: "text_delta", text: "b" } }, "content[0].text", "b"],
    [{ candidates: [{ content: { parts: [{ text: "c" }] } }] }, "x", "c"],
    [{ text: "d" }, "choices[0].message.content", "d"],
    [{ message: { content: [{ text: "e" }] } }, "message.content[0].text", "e"],
    [{ custom: { out: "f" } }, "custom.out", "f"],
    [{ choices: [{ delta: { content: "" } }], text: "g" }, "choices[0].message.content", "g"],
    [{ choices: [{ delta: {} }] }, "choices[0].message.content", undefined],
    [{ text: 5 }, "", undefined],
  ])("%j", (event, p, want) => {
    expect(streamDelta(event, p)).toBe(want);
  });
});

describe("request URL and headers", () => {
  it("fills and form-encodes the query, and fills the host", () => {
    const c = parse(`curl -X POST "https://{{REGION}}.x.example/v1?model={{MODEL}}&lang=en%20US&empty"`);
    expect(buildRequestUrl(c, { MODEL: "nova 2/general", REGION: "westeu" })).toBe("https://westeu.x.example/v1?model=nova+2%2Fgeneral&lang=en+US&empty=");
  });
  // --url-query and -G pairs arrive encoded as curl encodes them, names too; each is filled like the URL's own.
  it("fills --url-query and -G pairs, names decoded once", () => {
    const c = parse(`curl "https://a.example/listen?z+z" --url-query 'model={{MODEL}}' --url-query 'q=a b'`);
    expect(buildRequestUrl(c, { MODEL: "nova 2&x" })).toBe("https://a.example/listen?z+z=&model=nova+2%26x&q=a+b");
    const g = parse(`curl -G "https://a.example/s" --data-urlencode 'q={{MODEL}}' --data-urlencode 'r=1+1=2'`);
    expect(buildRequestUrl(g, { MODEL: "a/b" })).toBe("https://a.example/s?q=a%2Fb&r=1%2B1%3D2");
  });
  it("sends a --oauth2-bearer token, else a login, unless a header gives authorization", () => {
    expect(buildRequestHeaders(parse(`curl https://a.example -u u:p --oauth2-bearer '{{API_KEY}}'`), { API_KEY: "k" })).toMatchObject({ Authorization: "Bearer k" });
    expect(buildRequestHeaders(parse(`curl https://u:p@a.example`), {})).toMatchObject({ Authorization: "Basic dTpw" });
    expect(buildRequestHeaders(parse(`curl https://a.example --oauth2-bearer T -H 'authorization: Key x'`), {})).toEqual({ authorization: "Key x", "Content-Type": "application/json" });
  });
  it("appends with & when the URL already holds a ?", () => {
    const c: ParsedCurl = { url: "https://a.example/{{P}}", params: [["a", "1"]], method: "GET", header: {} };
    expect(buildRequestUrl(c, { P: "x?y=1" })).toBe("https://a.example/x?y=1&a=1");
  });
  // A value filled into the host must not move the request (and the key it carries) to another host.
  it.each(["evil.example/#", "evil.example?", "evil.example/x?", "evil.example\\", "me@evil.example#", "evil.example:443/"])("keeps the host with the value %j", (region) => {
    const c = parse(`curl "https://{{REGION}}.x.example/v1?language=en-US" -H "Key: {{API_KEY}}"`);
    const url = buildRequestUrl(c, { REGION: region, API_KEY: "k" });
    let host: string | undefined;
    try {
      host = new URL(url).hostname;
    } catch {
      host = undefined; // not an address at all: nothing is sent
    }
    if (host !== undefined) expect(host.endsWith(".x.example")).toBe(true);
  });
  it("still fills a host and port, or an address, into the host", () => {
    const c = parse(`curl "http://{{HOST}}/v1/chat"`);
    expect(buildRequestUrl(c, { HOST: "localhost:11434" })).toBe("http://localhost:11434/v1/chat");
    expect(buildRequestUrl(c, { HOST: "[::1]:8080" })).toBe("http://[::1]:8080/v1/chat");
  });
  it("answers an empty URL for a command without one", () => {
    expect(buildRequestUrl({ method: "GET", header: {} }, {})).toBe("");
  });
  it("sends one Content-Type of application/json", () => {
    const c = parse(`curl https://a.example -H "content-type: text/plain" -H "Authorization: Bearer {{API_KEY}}"`);
    expect(buildRequestHeaders(c, { API_KEY: "k" })).toEqual({ Authorization: "Bearer k", "Content-Type": "application/json" });
  });
});

describe("buildChatRequest", () => {
  const base = {
    variables: { api_key: "KEY", model: "m1" },
    systemPrompt: "sys $& {{TEXT}}",
    history: [{ role: "user" as const, content: "earlier {{API_KEY}}" }],
  };
  it("fills only the template's own text and sets the stream flag", () => {
    const c = parse(`curl https://a.example/v1 -H "Authorization: Bearer {{API_KEY}}" -d '{"model": "{{MODEL}}", "messages": [{"role":"system","content":"{{SYSTEM_PROMPT}}"},{"role":"user","content":"{{TEXT}}"}]}'`);
    const r = buildChatRequest({ ...base, command: c, streaming: true, text: 'q {{API_KEY}} "$$"', images: [] });
    expect(r.method).toBe("POST");
    expect(r.headers).toEqual({ Authorization: "Bearer KEY", "Content-Type": "application/json" });
    expect(JSON.parse(r.body)).toEqual({
      model: "m1",
      messages: [
        { role: "system", content: "sys $& {{TEXT}}" },
        { role: "user", content: "earlier {{API_KEY}}" },
        { role: "user", content: 'q {{API_KEY}} "$$"' },
      ],
      stream: true,
    });
  });
  it("sets an existing stream member of any case instead of adding one", () => {
    const c = parse(`curl https://a.example -d '{"Stream": false, "messages": []}'`);
    const body = JSON.parse(buildChatRequest({ ...base, command: c, streaming: true, text: "q", images: [] }).body);
    expect(body).toEqual({ Stream: true, messages: [{ role: "user", content: "earlier {{API_KEY}}" }, { role: "user", content: "q" }] });
    expect(Object.keys(body)).toEqual(["Stream", "messages"]);
  });
  it("leaves the stream flag alone for a non-streaming provider and handles a body-less template", () => {
    const c = parse(`curl https://a.example`);
    expect(JSON.parse(buildChatRequest({ ...base, command: c, streaming: false, text: "q", images: [] }).body)).toEqual({});
  });
  it("uses the first of messages, contents, conversation, history", () => {
    const c = parse(`curl https://a.example -d '{"history": [], "contents": [{"parts":[{"text":"{{TEXT}}"}]}]}'`);
    const body = JSON.parse(buildChatRequest({ ...base, history: [], command: c, streaming: false, text: "q", images: [] }).body);
    expect(body).toEqual({ history: [{ role: "user", content: "q" }], contents: [{ parts: [{ text: "{{TEXT}}" }] }] });
  });
});
