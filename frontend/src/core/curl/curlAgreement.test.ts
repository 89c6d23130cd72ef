// @vitest-environment node
/// <reference types="node" />
// Pasted lines sent twice to one loopback recorder: by the program (the speech-to-text engine,
// through the HTTP plugin) and by curl itself run by bash. Both must send what the row says.
import "../host/testing/nodeWindow";
import { spawn, spawnSync } from "node:child_process";
import { gzipSync } from "node:zlib";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { FakeHost } from "../host/fake";
import { installNodeHttpPlugin } from "../host/testing/nodeHttpPlugin";
import { headerOf, startLoopbackServer, type LoopbackServer, type WireRequest } from "../host/testing/loopbackServer";
import { transcribeAudio } from "../engines/stt";

const HAS_CURL = spawnSync("curl", ["--version"]).status === 0 && spawnSync("bash", ["--version"]).status === 0;
if (!HAS_CURL) console.warn("curlAgreement.test.ts: curl or bash is not on the PATH, so the lines are checked against their written expectations only, not against curl");

interface Row {
  /** ORIGIN stands for the recorder's "http://127.0.0.1:PORT", HOST for its "127.0.0.1:PORT". */
  line: string;
  method: string;
  path: string;
  /** The query as decoded pairs, in order; a pair without "=" has the value "". */
  query?: [string, string][];
  /** Headers compared (names in any case); undefined: not sent. */
  headers?: Record<string, string | undefined>;
  body?: string;
  /** The transcript the program reads from the recorder's "ok" ("" for a reply without a body). */
  transcript?: string;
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
  // -r with a body names the part of a whole it is, by the body's size in bytes; a form has no range.
  { line: `curl ORIGIN/o -r 0-99 -d '{"a":1}'`, method: "POST", path: "/o", headers: { "content-range": "bytes 0-99/7", range: undefined }, body: '{"a":1}' },
  { line: `curl ORIGIN/o -r 5 -X PUT --data-binary '{"a":"é"}'`, method: "PUT", path: "/o", headers: { "content-range": "bytes 5-/10", range: undefined } },
  { line: `curl ORIGIN/o -r 0-1 -d '{}' -H 'Content-Range: bytes 1-2/9'`, method: "POST", path: "/o", headers: { "content-range": "bytes 1-2/9", range: undefined } },
  { line: "curl ORIGIN/o -r 0-1 -F a=1", method: "POST", path: "/o", headers: { "content-range": undefined, range: undefined } },
  { line: "curl -G ORIGIN/o -r 3 -d a=1", method: "GET", path: "/o", query: [["a", "1"]], headers: { "content-range": undefined, range: "bytes=3-" } },
  { line: "curl -I ORIGIN/h", method: "HEAD", path: "/h", transcript: "" },
  { line: "curl -G -I ORIGIN/h -d q=1", method: "HEAD", path: "/h", query: [["q", "1"]], transcript: "" },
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
  for (const name of Object.keys(row.headers ?? {})) headers[name] = headerOf(req, name);
  return { method: req.method, path, query, headers, ...(row.body === undefined ? {} : { body: req.body.toString("utf8") }) };
}

function expected(row: Row) {
  return { method: row.method, path: row.path, query: row.query, headers: { ...row.headers }, ...(row.body === undefined ? {} : { body: row.body }) };
}

let server: LoopbackServer;
let fake: FakeHost;

beforeEach(() => {
  fake = new FakeHost().install();
  installNodeHttpPlugin(fake);
});

const lineFor = (row: Row) => row.line.replace(/ORIGIN/g, server.origin).replace(/HOST/g, new URL(server.origin).host);

/** The requests after `before`: the first, and the paths of those that followed it. */
function sentSince(before: number, row: Row): { first: WireRequest; then: string[] } {
  const sent = server.exchanges.slice(before).map((x) => x.request);
  expect(sent.length).toBe(1 + (row.then?.length ?? 0));
  return { first: sent[0], then: sent.slice(1).map((r) => r.url) };
}

async function programSends(row: Row): Promise<{ first: WireRequest; then: string[] }> {
  const before = server.exchanges.length;
  const provider = { id: "pasted", curl: lineFor(row), responseContentPath: "text", streaming: false };
  const result = await transcribeAudio({ provider, selectedProvider: { provider: "pasted", variables: {} }, audio: new Blob([new Uint8Array([1, 2, 3])], { type: "audio/wav" }), hosted: false });
  if (row.stops) expect(result.ok).toBe(false);
  else expect(result).toEqual({ ok: true, text: row.transcript ?? "ok" });
  return sentSince(before, row);
}

async function curlSends(row: Row): Promise<{ first: WireRequest; then: string[] }> {
  const before = server.exchanges.length;
  // -sS right after the program's name, where a pipe or a comment cannot take it.
  const child = spawn("bash", ["-c", lineFor(row).replace(/^curl /, "curl -sS ")], { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (c: Buffer) => (stderr += c.toString()));
  const code = await new Promise<number | null>((resolve) => child.on("close", resolve));
  if (!row.stops) expect({ code, stderr }).toEqual({ code: 0, stderr: "" });
  return sentSince(before, row);
}

describe.each(ROWS)("$line", (row) => {
  beforeAll(async () => {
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
    });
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
