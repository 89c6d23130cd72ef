import { describe, expect, it } from "vitest";
import { parseCurl } from "./parser";

const ok = (text: string) => {
  const r = parseCurl(text);
  if (!r.ok) throw new Error(r.error);
  return r.command;
};

describe("parseCurl", () => {
  it.each([
    ["curl https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["curl -X PUT https://a.example/x", { url: "https://a.example/x", method: "PUT" }],
    ["curl --request DELETE https://a.example/x", { url: "https://a.example/x", method: "DELETE" }],
    ["curl -XPATCH https://a.example/x", { url: "https://a.example/x", method: "PATCH" }],
    ["curl https://a.example/x -d 'a=1'", { url: "https://a.example/x", method: "POST" }],
    ["curl https://a.example/x -F 'f=@x'", { url: "https://a.example/x", method: "POST" }],
    ["curl -sL -k https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["curl 'https://a.example/x'", { url: "https://a.example/x", method: "GET" }],
    // The first word is the program, however it is named.
    ["curl.exe https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["/usr/bin/curl https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["C:\\Tools\\curl.exe https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["https://a.example/x https://b.example/y", { url: "https://b.example/y", method: "GET" }],
    // Quotes are removed before a token is read: a quoted option is an option.
    ['curl "-X" PUT https://a.example/x', { url: "https://a.example/x", method: "PUT" }],
    ["curl '--request' 'DELETE' 'https://a.example/x'", { url: "https://a.example/x", method: "DELETE" }],
    [`curl "-H" "A: 1" https://a.example/x`, { url: "https://a.example/x", header: { A: "1" } }],
    // A backslash that ends a line joins it, blanks after it or not; one left alone between blanks is no word.
    ["curl \\ https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["curl \\   \n   https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["curl\t\\\t\r\n\thttps://a.example/x -d 'a=1'", { url: "https://a.example/x", method: "POST" }],
    ["curl -H 'A: 1' \\  \n  https://a.example/x", { url: "https://a.example/x", header: { A: "1" } }],
  ])("%s", (text, want) => {
    expect(ok(text)).toMatchObject(want);
  });

  it("joins continued lines and keeps quoted bodies across lines", () => {
    const c = ok(`curl https://a.example/v1 \\\n  -H "A: 1" \\\n  -d '{\n "x": "y z",\n "n": 2\n}'`);
    expect(c.header).toEqual({ A: "1" });
    expect(c.data).toEqual({ x: "y z", n: 2 });
  });

  it("splits headers at the first colon, trims, and lets a later one win", () => {
    const c = ok(`curl https://a.example -H "X-Url :  https://b:1 " -H "X-Url: second" -H 'B: 2'`);
    expect(c.header).toEqual({ "X-Url": "second", B: "2" });
  });

  // Header names are the same in any letter case: two would be sent joined ("Bearer a, Bearer b").
  it("lets a later header replace one of the same name in other letter case", () => {
    const c = ok(`curl https://a.example -H "authorization: Bearer a" -H "X: 1" -H "Authorization: Bearer b"`);
    expect(Object.entries(c.header)).toEqual([
      ["Authorization", "Bearer b"],
      ["X", "1"],
    ]);
  });

  it("reads the query apart from the URL, values still encoded", () => {
    const c = ok(`curl "https://a.example/listen?model={{MODEL}}&q=a%20b&flag"`);
    expect(c.url).toBe("https://a.example/listen");
    expect(c.params).toEqual({ model: "{{MODEL}}", q: "a%20b", flag: undefined });
    expect(ok("curl https://a.example/x").params).toBeUndefined();
  });

  it("keeps placeholders in the host as written", () => {
    expect(ok(`curl "https://{{REGION}}.stt.example/v1?language=en-US"`).url).toBe("https://{{REGION}}.stt.example/v1");
  });

  it("removes single quotes inside the URL", () => {
    expect(ok(`curl "https://a.example/it's"`).url).toBe("https://a.example/its");
  });

  it.each([
    ["-d 'a=1&b=2&c'", { a: "1", b: "2", c: undefined }],
    ["--data-raw '[1,2]'", [1, 2]],
    ["--data-binary {{AUDIO}}", { "{{AUDIO}}": undefined }],
    ["--data-urlencode 'x=1=2'", { x: "1=2" }],
    ["-d a=1 --data 'b=2&3' -d c", { a: "1", b: "2&3", c: undefined }],
  ])("body %s", (opt, want) => {
    expect(ok(`curl https://a.example ${opt}`).data).toEqual(want);
  });

  it("keeps form fields in order; one field is a list of one", () => {
    expect(ok(`curl https://a.example -F "file={{AUDIO}}" --form 'model=m'`).form).toEqual(["file={{AUDIO}}", "model=m"]);
    expect(ok(`curl https://a.example -F a=1`).form).toEqual(["a=1"]);
  });

  it("reads and ignores other options, flags take no value", () => {
    const c = ok(`curl -u user:pw -A agent -o out.txt -v -i https://a.example/x --compressed yes`);
    expect(c.url).toBe("https://a.example/x");
    expect(c.header).toEqual({});
  });

  it("handles escaped quotes inside double-quoted bodies", () => {
    expect(ok(`curl https://a.example -d "{\\"a\\": \\"b\\"}"`).data).toEqual({ a: "b" });
  });

  it("parses a command without a URL", () => {
    const c = ok(`curl -H "A: b"`);
    expect(c.url).toBeUndefined();
  });

  it.each([[""], ["   \n "], ["curl not-a-url"], ["curl 'https://a"], ['curl "https://a'], ["curl localhost:11434/v1"], ["curl localhost:11434"], ["curl mailto:a@b.example"]])("fails on %j", (text) => {
    expect(parseCurl(text).ok).toBe(false);
  });

  it("fails on a value that is not text", () => {
    expect(parseCurl(42).ok).toBe(false);
  });
});
