// @vitest-environment node
/// <reference types="node" />
// Pasted lines sent twice to one loopback recorder: by the program (the speech-to-text engine,
// through the back end's own HTTP plugin, replayed by tests/plugins/http_replay) and by curl
// itself run by bash. Both must send what the row says, byte for byte where the row says bytes.
import "../host/testing/nodeWindow";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { FakeHost } from "../host/fake";
import { installEngineHttpPlugin, replayDriver } from "../host/testing/engineHttpPlugin";
import { headerOf, startLoopbackServer, type LoopbackServer, type WireRequest } from "../host/testing/loopbackServer";
import { transcribeAudio } from "../engines/stt";

const HAS_CURL = spawnSync("curl", ["--version"]).status === 0 && spawnSync("bash", ["--version"]).status === 0;
if (!HAS_CURL) console.warn("curlAgreement.test.ts: curl or bash is not on the PATH, so the lines are checked against their written expectations only, not against curl");
const DRIVER = replayDriver();

interface Row {
  /** ORIGIN stands for the recorder's "http://127.0.0.1:PORT", HOST for its "127.0.0.1:PORT". */
  line: string;
  method: string;
  path: string;
  /** The query as decoded pairs, in order; a pair without "=" has the value "". */
  query?: [string, string][];
  /** Headers compared (names in any case), their bytes read as UTF-8; undefined: not sent. */
  headers?: Record<string, string | undefined>;
  body?: string;
  /** A multipart body: each part's header lines as sent, and its content. */
  parts?: { head: string[]; data: string }[];
  /** The reply has no body (a HEAD request): the program's attempt finds no transcript in it. */
  blank?: true;
  /** The paths of the requests that follow redirects ("/r" is answered with one to "/final"). */
  then?: string[];
  /** The request stops at the redirect: the program's attempt fails, and curl may exit with an error. */
  stops?: true;
}

const basic = (login: string) => `Basic ${Buffer.from(login).toString("base64")}`;

const ROWS: Row[] = [
  { line: "curl ORIGIN/a --oauth2-bearer T", method: "GET", path: "/a", headers: { authorization: "Bearer T" } },
  { line: "curl ORIGIN/a -u a:b --oauth2-bearer T", method: "GET", path: "/a", headers: { authorization: "Bearer T" } },
  { line: "curl ORIGIN/a --oauth2-bearer T -H 'Authorization: X'", method: "GET", path: "/a", headers: { authorization: "X" } },
  {
    line: "curl 'ORIGIN/q?x=1' --url-query 'model={{MODEL}}' --url-query 'q=a b&c' --url-query '+r=a%2Fb' --url-query '=z z'",
    method: "GET",
    path: "/q",
    query: [["x", "1"], ["model", "{{MODEL}}"], ["q", "a b&c"], ["r", "a/b"], ["z z", ""]],
  },
  {
    line: "curl -G ORIGIN/s --data-urlencode 'q=a b&c' --data-urlencode 'r=1+1=2' -d 's=1&t=2'",
    method: "GET",
    path: "/s",
    query: [["q", "a b&c"], ["r", "1+1=2"], ["s", "1"], ["t", "2"]],
  },
  { line: "curl ORIGIN/h -H 'Expect:' -H 'X-E;' -H 'Y: 1' -H 'y:' -H 'X-F: 2'", method: "GET", path: "/h", headers: { expect: undefined, "x-e": "", y: "1", "x-f": "2" } },
  { line: `curl "ORIGIN/it's?q=it's"`, method: "GET", path: "/it's", query: [["q", "it's"]] },
  { line: String.raw`curl 'http://a\@HOST/u'`, method: "GET", path: "/u", headers: { authorization: basic("a\\:") } },
  { line: "curl 'http://u%40m:p@HOST/u'", method: "GET", path: "/u", headers: { authorization: basic("u@m:p") } },
  { line: "curl -u x:y 'http://u:p@HOST/u'", method: "GET", path: "/u", headers: { authorization: basic("x:y") } },
  { line: "curl -g 'ORIGIN/g{a}[1]'", method: "GET", path: "/g{a}[1]" },
  { line: String.raw`curl ORIGIN/b -d $'{"a":"\xc3\xa9","b":"\303\251"}'`, method: "POST", path: "/b", body: '{"a":"é","b":"é"}' },
  { line: 'curl ORIGIN/b -d "{\\"a\\":\\"x\\\ny\\"}"', method: "POST", path: "/b", body: '{"a":"xy"}' },
  // The command ends where bash ends it; what follows is no part of the request.
  { line: `curl ORIGIN/p --data-binary '{"a":1}' | jq -R .`, method: "POST", path: "/p", body: '{"a":1}' },
  { line: "curl ORIGIN/p -H 'X: 1' # -H 'Y: 2'", method: "GET", path: "/p", headers: { x: "1", y: undefined } },
  { line: "curl ORIGIN/p -H 'X: 1' >/dev/null 2>&1 -H 'Y: 2' && true || true; true &", method: "GET", path: "/p", headers: { x: "1", y: "2" } },
  // Options curl turns into the request.
  { line: "curl ORIGIN/o -A 'agent/1' -e 'https://r.example/;auto' -b 'a=1; b=2' -b c=3", method: "GET", path: "/o", headers: { "user-agent": "agent/1", referer: "https://r.example/", cookie: "a=1; b=2;c=3" } },
  {
    line: "curl ORIGIN/o -A x -b a=1 -e x -r 1-2 -H 'User-Agent: y' -H 'Cookie: z=9' -H 'referer: y' -H 'Range: bytes=5-'",
    method: "GET",
    path: "/o",
    headers: { "user-agent": "y", cookie: "z=9", referer: "y", range: "bytes=5-" },
  },
  { line: "curl ORIGIN/o -r 0-99", method: "GET", path: "/o", headers: { range: "bytes=0-99" } },
  { line: "curl -I ORIGIN/h", method: "HEAD", path: "/h", blank: true },
  { line: "curl -G -I ORIGIN/h -d q=1", method: "HEAD", path: "/h", query: [["q", "1"]], blank: true },
  { line: "curl --path-as-is ORIGIN/a/b", method: "GET", path: "/a/b" },
  { line: "curl ORIGIN/a/../b/./c", method: "GET", path: "/b/c" },
  // The recorder answers it gzipped: the transcript is read from the decoded reply.
  { line: "curl --compressed ORIGIN/z", method: "GET", path: "/z", headers: { "accept-encoding": "deflate, gzip, br, zstd" } },
  { line: "curl --compressed --no-compressed ORIGIN/z", method: "GET", path: "/z", headers: { "accept-encoding": undefined } },
  // Read as bash and curl read them.
  { line: "curl 'ORIGIN/q?include[]=x'", method: "GET", path: "/q", query: [["include[]", "x"]] },
  { line: "curl ORIGIN/q --url-query 'a@b=c'", method: "GET", path: "/q", query: [["a@b", "c"]] },
  { line: "curl -G ORIGIN/q --data-urlencode 'a@b=c d'", method: "GET", path: "/q", query: [["a@b", "c d"]] },
  { line: String.raw`curl ORIGIN/q --url-query $'x=\c"\c?'`, method: "GET", path: "/q", query: [["x", "\x02\x7f"]] },
  // Header bytes go as written: UTF-8 beyond Latin-1 and within it, control bytes too.
  { line: String.raw`curl ORIGIN/u -H 'X-Title: 日本 – ok' -H 'X-Latin: é' -H $'X-Ctl: a\x02b\x7f'`, method: "GET", path: "/u", headers: { "x-title": "日本 – ok", "x-latin": "é", "x-ctl": "a\x02b\x7f" } },
  { line: "curl ORIGIN/u -u 'ü:日' -A 'agent ü'", method: "GET", path: "/u", headers: { authorization: basic("ü:日"), "user-agent": "agent ü" } },
  // "Name:" keeps a header from being sent, whether an option or the sender would make it.
  {
    line: "curl ORIGIN/o -A x -e y -b a=1 -r 1-2 -H 'User-Agent:' -H 'referer:' -H 'Cookie:' -H 'Range:' -H 'Accept:'",
    method: "GET",
    path: "/o",
    headers: { "user-agent": undefined, referer: undefined, cookie: undefined, range: undefined, accept: undefined },
  },
  { line: "curl ORIGIN/o -A x -H 'User-Agent:' -H 'User-Agent: y' -H 'Accept: a' -H 'accept:'", method: "GET", path: "/o", headers: { "user-agent": "y", accept: "a" } },
  { line: "curl ORIGIN/o -u a:b -H 'Authorization:'", method: "GET", path: "/o", headers: { authorization: undefined } },
  { line: "curl ORIGIN/o --oauth2-bearer T -H 'authorization:'", method: "GET", path: "/o", headers: { authorization: undefined } },
  { line: `curl ORIGIN/j --json '{"a":1}' -H 'Accept:' -H 'Content-Type:'`, method: "POST", path: "/j", headers: { accept: undefined, "content-type": undefined }, body: '{"a":1}' },
  { line: `curl ORIGIN/j --json '{"a":1}' -H 'Accept:'`, method: "POST", path: "/j", headers: { accept: undefined, "content-type": "application/json" }, body: '{"a":1}' },
  { line: "curl --compressed ORIGIN/z -H 'Accept-Encoding:'", method: "GET", path: "/z", headers: { "accept-encoding": undefined } },
  // Form values as curl reads them; {{AUDIO}} is the recording (for curl, a file of that name holding it).
  {
    line: String.raw`curl ORIGIN/f -F 'file=@"{{AUDIO}}";type=audio/wav;filename="audio.wav"' -F 'model="whisper-1"' -F 'prompt=" a;b \"q\" ";type=text/x ; charset=utf-8' -F 'meta={"a":1};type=application/json' -F 'note= hi ;filename=n.txt;headers="X-Part: 1;2"' -F 'tail=v ;foo=bar' -F 'kind=v;headers=Content-Type: a/b'`,
    method: "POST",
    path: "/f",
    parts: [
      { head: ['Content-Disposition: form-data; name="file"; filename="audio.wav"', "Content-Type: audio/wav"], data: "\x01\x02\x03" },
      { head: ['Content-Disposition: form-data; name="model"'], data: "whisper-1" },
      { head: ['Content-Disposition: form-data; name="prompt"', "Content-Type: text/x ; charset=utf-8"], data: ' a;b "q" ' },
      { head: ['Content-Disposition: form-data; name="meta"', "Content-Type: application/json"], data: '{"a":1}' },
      { head: ['Content-Disposition: form-data; name="note"; filename="n.txt"', "Content-Type: text/plain", "X-Part: 1;2"], data: "hi" },
      { head: ['Content-Disposition: form-data; name="tail"'], data: "v" },
      { head: ['Content-Disposition: form-data; name="kind"', "Content-Type: a/b"], data: "v" },
    ],
  },
  {
    line: "curl ORIGIN/f --form 'data_file=<{{AUDIO}};type=audio/wav' --form-string 'config=\"x\";type=y'",
    method: "POST",
    path: "/f",
    parts: [
      { head: ['Content-Disposition: form-data; name="data_file"', "Content-Type: audio/wav"], data: "\x01\x02\x03" },
      { head: ['Content-Disposition: form-data; name="config"'], data: '"x";type=y' },
    ],
  },
  // -r with a body names the part of a whole it is, by the body's size in bytes; a form has no range.
  { line: `curl ORIGIN/o -r 0-99 -d '{"a":1}'`, method: "POST", path: "/o", headers: { "content-range": "bytes 0-99/7", range: undefined }, body: '{"a":1}' },
  { line: `curl ORIGIN/o -r 5 -X PUT --data-binary '{"a":"é"}'`, method: "PUT", path: "/o", headers: { "content-range": "bytes 5-/10", range: undefined } },
  { line: `curl ORIGIN/o -r 0-1 -d '{}' -H 'Content-Range: bytes 1-2/9'`, method: "POST", path: "/o", headers: { "content-range": "bytes 1-2/9", range: undefined } },
  { line: "curl ORIGIN/o -r 0-1 -F a=1", method: "POST", path: "/o", headers: { "content-range": undefined, range: undefined } },
  { line: "curl -G ORIGIN/o -r 3 -d a=1", method: "GET", path: "/o", query: [["a", "1"]], headers: { "content-range": undefined, range: "bytes=3-" } },
  // A name given twice keeps both pairs, in order; a numeric name stays where it is written.
  {
    line: "curl 'ORIGIN/q?keywords=a&keywords=b&2=x&1=y' --url-query keywords=c --url-query '2=z z'",
    method: "GET",
    path: "/q",
    query: [["keywords", "a"], ["keywords", "b"], ["2", "x"], ["1", "y"], ["keywords", "c"], ["2", "z z"]],
  },
  { line: "curl -G ORIGIN/q -d a=1 -d a=2 -d 10=x --data-urlencode 'a=3 4'", method: "GET", path: "/q", query: [["a", "1"], ["a", "2"], ["10", "x"], ["a", "3 4"]] },
  // Redirects go only as far and where the line lets them.
  { line: "curl ORIGIN/r", method: "GET", path: "/r", stops: true },
  { line: "curl -L ORIGIN/r", method: "GET", path: "/r", then: ["/final"] },
  { line: "curl -L --max-redirs 1 --proto -all,+http --proto-redir http ORIGIN/r", method: "GET", path: "/r", then: ["/final"] },
  { line: "curl -L --max-redirs 0 ORIGIN/r", method: "GET", path: "/r", stops: true },
  { line: "curl -L --proto-redir =https ORIGIN/r", method: "GET", path: "/r", stops: true },
  // Each --proto starts again from every scheme: the last one decides.
  { line: "curl -L --proto =https --proto +http ORIGIN/r -X PUT", method: "PUT", path: "/r", then: ["/final"] },
];

// What the program records and curl reads from the file of that name.
const AUDIO = new Uint8Array([1, 2, 3]);

function decode(text: string): string {
  try {
    return decodeURIComponent(text.replace(/\+/g, " "));
  } catch {
    return text;
  }
}

/** What the request says, as a server that decodes it reads it. */
function reading(req: WireRequest, row: Row) {
  const q = req.url.indexOf("?");
  const path = decode(q < 0 ? req.url : req.url.slice(0, q));
  const query =
    q < 0
      ? undefined
      : req.url
          .slice(q + 1)
          .split("&")
          .filter((p) => p !== "")
          .map((p): [string, string] => {
            const eq = p.indexOf("=");
            return eq < 0 ? [decode(p), ""] : [decode(p.slice(0, eq)), decode(p.slice(eq + 1))];
          });
  const headers: Record<string, string | undefined> = {};
  // Node reads header bytes as Latin-1: read back as bytes, they are compared as UTF-8.
  for (const name of Object.keys(row.headers ?? {})) headers[name] = utf8(headerOf(req, name));
  return {
    method: req.method,
    path,
    query,
    headers,
    ...(row.body === undefined ? {} : { body: req.body.toString("utf8") }),
    ...(row.parts === undefined ? {} : { parts: partsOf(req) }),
  };
}

const utf8 = (latin1: string | undefined) => (latin1 === undefined ? undefined : Buffer.from(latin1, "latin1").toString("utf8"));

/** The parts of a multipart body, each with its header lines as sent. */
function partsOf(req: WireRequest): { head: string[]; data: string }[] {
  const boundary = /boundary=([^;]+)/.exec(headerOf(req, "content-type") ?? "")?.[1];
  if (!boundary) return [];
  const body = req.body.toString("latin1");
  const pieces = body.split(`--${boundary}`).slice(1, -1);
  return pieces.map((piece) => {
    const text = piece.slice(2, -2);
    const end = text.indexOf("\r\n\r\n");
    return { head: text.slice(0, end).split("\r\n"), data: utf8(text.slice(end + 4)) ?? "" };
  });
}

function expected(row: Row) {
  return {
    method: row.method,
    path: row.path,
    query: row.query,
    headers: { ...row.headers },
    ...(row.body === undefined ? {} : { body: row.body }),
    ...(row.parts === undefined ? {} : { parts: row.parts }),
  };
}

let server: LoopbackServer;
let fake: FakeHost;

beforeEach(() => {
  fake = new FakeHost().install();
  if (DRIVER) installEngineHttpPlugin(fake, DRIVER);
});

const lineFor = (row: Row) => row.line.replace(/ORIGIN/g, server.origin).replace(/HOST/g, new URL(server.origin).host);

/** The requests after `before`: the first, and the paths of those that followed it. */
function sentSince(before: number, row: Row): { first: WireRequest; then: string[] } {
  const sent = server.exchanges.slice(before).map((x) => x.request);
  expect(sent.length).toBe(1 + (row.then?.length ?? 0));
  return { first: sent[0], then: sent.slice(1).map((r) => r.url) };
}

async function programSends(row: Row): Promise<{ first: WireRequest; then: string[] }> {
  // No stand-in: what the program sends is what the back end's engine sends, or nothing is held.
  if (!DRIVER) throw new Error("tests/plugins/http_replay is not built: build it (cmake --build build --target http_replay) or name it in HALVORA_HTTP_REPLAY");
  const before = server.exchanges.length;
  const provider = { id: "pasted", curl: lineFor(row), responseContentPath: "text", streaming: false };
  const result = await transcribeAudio({ provider, selectedProvider: { provider: "pasted", variables: {} }, audio: new Blob([AUDIO], { type: "audio/wav" }), hosted: false });
  if (row.stops) expect(result.ok).toBe(false);
  else if (row.blank) expect(result).toEqual({ ok: false, message: "No transcription found" });
  else expect(result).toEqual({ ok: true, text: "ok" });
  return sentSince(before, row);
}

async function curlSends(row: Row): Promise<{ first: WireRequest; then: string[] }> {
  const before = server.exchanges.length;
  // -sS right after the program's name, where a pipe or a comment cannot take it.
  const child = spawn("bash", ["-c", lineFor(row).replace(/^curl /, "curl -sS ")], { stdio: ["ignore", "ignore", "pipe"], cwd: audioFolder });
  let stderr = "";
  child.stderr.on("data", (c: Buffer) => (stderr += c.toString()));
  const code = await new Promise<number | null>((resolve) => child.on("close", resolve));
  if (!row.stops) expect({ code, stderr }).toEqual({ code: 0, stderr: "" });
  return sentSince(before, row);
}

let audioFolder: string;
beforeAll(() => {
  audioFolder = mkdtempSync(path.join(tmpdir(), "curl-agreement-"));
  writeFileSync(path.join(audioFolder, "{{AUDIO}}"), AUDIO);
});
afterAll(() => rmSync(audioFolder, { recursive: true, force: true }));

describe.each(ROWS)("$line", (row) => {
  beforeAll(async () => {
    // Control bytes in a header are read, as a lenient server reads them.
    server = await startLoopbackServer((x) => {
      if (x.request.url === "/r") {
        x.response.writeHead(302, { Location: "/final", "Set-Cookie": "s=1; Path=/" });
        x.response.end();
        return;
      }
      // Gzipped where the request accepts it, as a server does.
      const packed = /\bgzip\b/.test(headerOf(x.request, "accept-encoding") ?? "");
      x.response.writeHead(200, { "Content-Type": "text/plain", ...(packed ? { "Content-Encoding": "gzip" } : {}) });
      x.response.end(packed ? gzipSync("ok") : "ok");
    }, { lenient: true });
  });
  afterAll(async () => {
    await server.close();
  });

  it("the program sends what the line says", async () => {
    const { first, then } = await programSends(row);
    expect(reading(first, row)).toEqual(expected(row));
    expect(then).toEqual(row.then ?? []);
  });

  it.skipIf(!HAS_CURL)("curl sends the same (skipped where curl is not on the PATH)", async () => {
    const { first, then } = await curlSends(row);
    expect(reading(first, row)).toEqual(expected(row));
    expect(then).toEqual(row.then ?? []);
  });
});
