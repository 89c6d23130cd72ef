/// <reference types="node" />
// The HTTP plugin's commands answered by the back end's own plugin: each request the page sends
// is replayed by the C++ driver tests/plugins/http_replay (the real plugin and libcurl engine), so
// what reaches a server is what the program sends, bytes and all. The body comes back whole.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { FakeHost } from "../fake";

interface ReplayAnswer {
  ok: boolean;
  error?: string;
  head?: Record<string, unknown>;
  body?: string;
}

const DEFAULT_DRIVER = fileURLToPath(new URL("../../../../../build/tests/plugins/http_replay", import.meta.url));

/** The driver built by CMake: HALVORA_HTTP_REPLAY (set by the build's test run), else the default build folder's. */
export function replayDriver(): string | undefined {
  const given = process.env.HALVORA_HTTP_REPLAY;
  if (given) return given;
  return existsSync(DEFAULT_DRIVER) ? DEFAULT_DRIVER : undefined;
}

function replay(driver: string, clientConfig: unknown): Promise<ReplayAnswer> {
  return new Promise((resolve, reject) => {
    const child = spawn(driver, [], { stdio: ["pipe", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.on("data", (c: Buffer) => (out += c.toString()));
    child.stderr.on("data", (c: Buffer) => (err += c.toString()));
    child.on("error", reject);
    child.on("close", (code) => {
      try {
        resolve(JSON.parse(out) as ReplayAnswer);
      } catch {
        reject(new Error(`http_replay ended with ${code}: ${err || out}`));
      }
    });
    child.stdin.end(JSON.stringify({ clientConfig }));
  });
}

export function installEngineHttpPlugin(fake: FakeHost, driver: string): void {
  const configs = new Map<number, unknown>();
  const bodies = new Map<number, string>();
  let nextRid = 5000;
  fake.on("plugin:http|fetch", (a) => {
    const rid = nextRid++;
    configs.set(rid, a.clientConfig);
    return rid;
  });
  fake.on("plugin:http|fetch_send", async (a) => {
    const config = configs.get(Number(a.rid));
    configs.delete(Number(a.rid));
    if (config === undefined) throw new Error("Request not found");
    const answer = await replay(driver, config);
    if (!answer.ok) throw new Error(answer.error);
    const bodyRid = nextRid++;
    bodies.set(bodyRid, answer.body ?? "");
    return { ...answer.head, rid: bodyRid };
  });
  fake.on("plugin:http|fetch_read_body", (a) => {
    const rid = Number(a.rid);
    const body = bodies.get(rid);
    if (body === undefined) throw new Error("Request not found");
    if (body === "") {
      bodies.delete(rid);
      return { data: "", done: true };
    }
    bodies.set(rid, "");
    return { data: body, done: false };
  });
  const forget = (a: Record<string, unknown>) => {
    configs.delete(Number(a.rid));
    bodies.delete(Number(a.rid));
    return null;
  };
  fake.on("plugin:http|fetch_cancel", forget);
  fake.on("plugin:http|fetch_cancel_body", forget);
}
