// @vitest-environment node
/// <reference types="node" />
// Options held against curl itself, run by bash, sending to a raw recorder. Every option the
// parser accepts with no effect must make curl 7.88 send the same bytes as without it, for a
// plain request, a body, a form and a followed redirect; an option that changes what is sent,
// where or whether, is done by the parser or refused, and the refused ones are shown to change it.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startRawRecorder, type RawRecorder } from "../host/testing/rawRecorder";
import { longOption, NO_EFFECT_OPTIONS } from "./options";
import { parseCurl } from "./parser";

const HAS_CURL = spawnSync("curl", ["--version"]).status === 0;

// A value curl takes for each option that needs one (files go to the run's own folder).
const VALUES: Record<string, string> = {
  "ftp-method": "multicwd",
  "ftp-port": "-",
  "ftp-ssl-ccc-mode": "active",
  hostpubmd5: "00112233445566778899aabbccddeeff",
  krb: "clear",
  "telnet-option": "TTYPE=vt100",
  "tftp-blksize": "512",
  noproxy: "*",
  "proxy-header": "X-P: 1",
  "proxy-user": "a:b",
  "cert-type": "PEM",
  "key-type": "PEM",
  "proxy-cert-type": "PEM",
  "proxy-key-type": "PEM",
  delegation: "none",
  tlsauthtype: "SRP",
  "proxy-tlsauthtype": "SRP",
  "connect-timeout": "5",
  "cookie-jar": "out/jar",
  "create-file-mode": "0644",
  "dump-header": "out/head",
  "etag-save": "out/etag",
  "expect100-timeout": "1",
  "happy-eyeballs-timeout-ms": "200",
  "keepalive-time": "10",
  libcurl: "out/code.c",
  "limit-rate": "1M",
  "local-port": "40000-40999",
  "max-filesize": "1M",
  "max-time": "5",
  output: "out/body",
  "output-dir": "out",
  "parallel-max": "2",
  "proto-default": "https",
  rate: "100/s",
  retry: "1",
  "retry-delay": "1",
  "retry-max-time": "1",
  "speed-limit": "1",
  "speed-time": "5",
  stderr: "out/err",
  "tls-max": "1.2",
  trace: "out/trace",
  "trace-ascii": "out/trace.txt",
  "write-out": "%{http_code}",
  ciphers: "DEFAULT",
  curves: "X25519",
  "tls13-ciphers": "TLS_AES_128_GCM_SHA256",
  "proxy-tls13-ciphers": "TLS_AES_128_GCM_SHA256",
  pinnedpubkey: "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
  "proxy-pinnedpubkey": "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
};

// The requests an option is held in: ORIGIN stands for the recorder's address.
const CONTEXTS: Record<string, string> = {
  plain: "ORIGIN/x -H 'A: 1'",
  body: "ORIGIN/x -d 'a=1&b=2'",
  form: "ORIGIN/x -F 'a=1' -F 'b=x y'",
  redirect: "-L ORIGIN/r",
};

let recorder: RawRecorder;
let folder: string;

beforeAll(async () => {
  recorder = await startRawRecorder();
  folder = mkdtempSync(join(tmpdir(), "curl-options-"));
  mkdirSync(join(folder, "out"));
});
afterAll(async () => {
  await recorder.close();
  rmSync(folder, { recursive: true, force: true });
});

/** What curl sends for a line: each request's bytes, the form boundary written as one word. */
async function curlSends(args: string): Promise<string[]> {
  const before = recorder.requests.length;
  const line = `curl -sS --max-time 3 ${args.replace(/ORIGIN/g, recorder.origin)}`;
  const child = spawn("bash", ["-c", line], { cwd: folder, stdio: "ignore" });
  await new Promise((resolve) => child.on("close", resolve));
  return recorder.requests.slice(before).map((r) => {
    const text = r.toString("latin1");
    const boundary = /boundary=([^\r\n;]+)/.exec(text)?.[1];
    return boundary ? text.split(boundary).join("BOUNDARY") : text;
  });
}

const written = (name: string) => (longOption("--" + name).kind === "value" ? `--${name} '${VALUES[name] ?? "x"}'` : `--${name}`);

describe.skipIf(!HAS_CURL)("the options accepted with no effect, held against curl 7.88 (skipped where curl is not on the PATH)", () => {
  it.each(Object.entries(CONTEXTS))("make curl send the same as without them, in a %s request", async (_, context) => {
    const baseline = await curlSends(context);
    expect(baseline.length).toBeGreaterThan(0);
    const changed: Record<string, string[]> = {};
    for (const name of NO_EFFECT_OPTIONS) {
      const sent = await curlSends(`${context} ${written(name)}`);
      if (JSON.stringify(sent) !== JSON.stringify(baseline)) changed[name] = sent;
    }
    expect(changed).toEqual({});
  }, 120_000);
});

// A line the parser refuses by the option's name, and the same line without the option.
const REFUSED: [line: string, without: string, option: string][] = [
  // curl sends nothing.
  ["ORIGIN/a --proto =https", "ORIGIN/a", "--proto"],
  ["ORIGIN/a --proto -all,+ftp", "ORIGIN/a", "--proto"],
  ["ORIGIN/a --proto ' =http'", "ORIGIN/a", "--proto"],
  ["ORIGIN/a --max-redirs 1.5", "ORIGIN/a", "--max-redirs"],
  ["-V ORIGIN/a", "ORIGIN/a", "-V"],
  ["-M ORIGIN/a", "ORIGIN/a", "-M"],
  ["ORIGIN/a --help all", "ORIGIN/a", "--help"],
  ["--http3 ORIGIN/a", "ORIGIN/a", "--http3"],
  ["--http3-only ORIGIN/a", "ORIGIN/a", "--http3-only"],
  ["--metalink ORIGIN/a", "ORIGIN/a", "--metalink"],
  ["--engine x ORIGIN/a", "ORIGIN/a", "--engine"],
  ["--proxy-tlsauthtype SRP ORIGIN/a", "ORIGIN/a", "--proxy-tlsauthtype"],
  ["-6 ORIGIN/a", "ORIGIN/a", "-6"],
  // curl sends something else.
  ["-0 ORIGIN/a", "ORIGIN/a", "-0"],
  ["--http1.0 ORIGIN/a", "ORIGIN/a", "--http1.0"],
  ["--http2 ORIGIN/a", "ORIGIN/a", "--http2"],
  ["--http2-prior-knowledge ORIGIN/a", "ORIGIN/a", "--http2-prior-knowledge"],
  ["--crlf ORIGIN/a -F a=1", "ORIGIN/a -F a=1", "--crlf"],
  ["-B ORIGIN/a -F a=1", "ORIGIN/a -F a=1", "-B"],
  ["-L -c out/jar ORIGIN/r", "-L ORIGIN/r", "-c"],
];

describe.skipIf(!HAS_CURL)("the options refused in a line, held against curl 7.88 (skipped where curl is not on the PATH)", () => {
  it.each(REFUSED)("curl %s sends otherwise than curl %s, or nothing; the parser refuses %s", async (line, without, option) => {
    const r = parseCurl(`curl ${line.replace(/ORIGIN/g, recorder.origin)}`);
    expect(r).toMatchObject({ ok: false, option });
    const sent = await curlSends(line);
    expect(sent).not.toEqual(await curlSends(without));
  });
});
