/// <reference types="node" />
// The HTTP plugin's commands answered by Node's own HTTP client, so unit tests drive the real
// `httpFetch` against real loopback servers: the same wire format, body pieces as the socket
// delivers them, redirects followed as the back end follows them, and cancel closing the connection.
import * as http from "node:http";
import * as https from "node:https";
import * as zlib from "node:zlib";
import type { FakeHost } from "../fake";
import { base64ToBytes, bytesToBase64 } from "../base64";

interface ClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  data: string | null;
  compressed?: boolean;
  maxRedirections?: number;
  redirectProtocols?: string[];
}

// The back end's own limit of followed redirects.
const ENGINE_MAX_REDIRECTS = 10;

/** The request that follows a redirect, as libcurl makes it: a POST turns into a GET after 301, 302 and 303; undefined when it is not followed. */
function followed(status: number, location: string | undefined, from: URL, method: string): { url: URL; method: string } | undefined {
  if (status < 300 || status > 399 || location === undefined) return undefined;
  const url = new URL(location, from);
  const get = (status === 303 && method !== "HEAD") || ([301, 302].includes(status) && method === "POST");
  return { url, method: get ? "GET" : method };
}

// What the back end's libcurl asks for when a request is compressed (held against the curl
// program in tests/plugins/http_test.cpp), and the decoders standing in for libcurl's. A zstd
// reply (not every Node this runs on decodes it) fails here.
const LIBCURL_ACCEPT_ENCODING = "deflate, gzip, br, zstd";
const DECODERS: Record<string, () => zlib.Gunzip | zlib.Inflate | zlib.BrotliDecompress> = {
  gzip: () => zlib.createGunzip(),
  "x-gzip": () => zlib.createGunzip(),
  deflate: () => zlib.createInflate(),
  br: () => zlib.createBrotliDecompress(),
};

/** The reply's body as the page reads it: decoded when the request asked for compression, as libcurl does. */
function bodyOf(response: http.IncomingMessage, compressed: boolean): AsyncIterator<Buffer> {
  const encoding = String(response.headers["content-encoding"] ?? "identity").trim().toLowerCase();
  if (!compressed || encoding === "identity") return response[Symbol.asyncIterator]();
  const decoder = DECODERS[encoding];
  if (!decoder) throw new Error(`Unrecognized content encoding type: ${encoding}`);
  return response.pipe(decoder())[Symbol.asyncIterator]();
}

interface Pending {
  config: ClientConfig;
  request?: http.ClientRequest;
  response?: http.IncomingMessage;
  body?: AsyncIterator<Buffer>;
  cancelled: boolean;
}

export interface NodeHttpPlugin {
  /** Every body piece handed to the page, in order, per request. */
  readonly reads: Uint8Array[][];
  /** The client configurations the page sent, in order. */
  readonly configs: ClientConfig[];
  /** Settles once the page has read `count` body pieces in all (so a server can write the next one apart). */
  waitForReads(count: number): Promise<void>;
}

export interface NodeHttpPluginOptions {
  /** Where a request really goes (tests send providers' addresses to a loopback server); the Host header keeps the asked-for host. */
  route?: (url: URL) => URL;
}

export function installNodeHttpPlugin(fake: FakeHost, options: NodeHttpPluginOptions = {}): NodeHttpPlugin {
  const pending = new Map<number, Pending & { reads: Uint8Array[] }>();
  let total = 0;
  const waiters: { count: number; resolve: () => void }[] = [];
  const plugin: NodeHttpPlugin = {
    reads: [],
    configs: [],
    waitForReads(count) {
      if (total >= count) return Promise.resolve();
      return new Promise((resolve) => waiters.push({ count, resolve }));
    },
  };
  const counted = () => {
    total++;
    for (const w of waiters.filter((w) => total >= w.count)) {
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve();
    }
  };
  let nextRid = 1000;

  fake.on("plugin:http|fetch", (a) => {
    const config = a.clientConfig as ClientConfig;
    const rid = nextRid++;
    const reads: Uint8Array[] = [];
    plugin.reads.push(reads);
    plugin.configs.push(config);
    pending.set(rid, { config, cancelled: false, reads });
    return rid;
  });

  fake.on("plugin:http|fetch_send", (a) => {
    const rid = Number(a.rid);
    const p = pending.get(rid);
    if (!p) return Promise.reject(new Error("unknown request"));
    const max = p.config.maxRedirections ?? ENGINE_MAX_REDIRECTS;
    const schemes = p.config.redirectProtocols ?? ["http", "https"];
    let url: URL;
    try {
      url = new URL(p.config.url);
    } catch {
      return Promise.reject(new Error(`invalid URL: ${p.config.url}`));
    }
    let method = p.config.method;
    let data = p.config.data;
    let hops = 0;
    const sendOnce = (resolve: (v: unknown) => void, reject: (e: Error) => void) => {
      const target = options.route ? options.route(url) : url;
      const client = target.protocol === "https:" ? https : http;
      const request = client.request(target, { method, headers: target.host !== url.host ? { Host: url.host } : {} });
      // Node sends set headers in the order they were set, names as written.
      if (p.config.compressed) request.setHeader("Accept-Encoding", LIBCURL_ACCEPT_ENCODING);
      // A header the caller gives wins over the one asked for, as in libcurl.
      for (const [name, value] of p.config.headers) request.setHeader(name, value);
      p.request = request;
      request.setNoDelay(true);
      request.on("error", (e) => reject(new Error(p.cancelled ? "Request cancelled" : `error sending request: ${e.message}`)));
      request.on("response", (response) => {
        const next = max === 0 ? undefined : followed(response.statusCode ?? 0, response.headers.location, url, method);
        if (next) {
          response.resume();
          if (max >= 0 && hops >= max) return reject(new Error(`error sending request: Maximum (${max}) redirects followed`));
          const scheme = next.url.protocol.slice(0, -1);
          if (!schemes.includes(scheme)) return reject(new Error(`error sending request: Protocol "${scheme}" not supported or disabled in libcurl`));
          hops++;
          if (next.method === "GET" && method !== "GET") data = null;
          url = next.url;
          method = next.method;
          return sendOnce(resolve, reject);
        }
        p.response = response;
        try {
          p.body = bodyOf(response, p.config.compressed === true);
        } catch (e) {
          response.destroy();
          reject(new Error(`error sending request: ${(e as Error).message}`));
          return;
        }
        const out: [string, string][] = [];
        for (let i = 0; i < response.rawHeaders.length; i += 2) out.push([response.rawHeaders[i], response.rawHeaders[i + 1]]);
        resolve({ status: response.statusCode ?? 0, statusText: response.statusMessage ?? "", url: hops ? url.href : p.config.url, headers: out, rid });
      });
      if (data) request.end(Buffer.from(base64ToBytes(data)));
      else request.end();
    };
    return new Promise(sendOnce);
  });

  fake.on("plugin:http|fetch_read_body", async (a) => {
    const p = pending.get(Number(a.rid));
    if (!p?.body || p.cancelled) throw new Error("body cancelled");
    const next = await p.body.next();
    if (p.cancelled) throw new Error("body cancelled");
    if (next.done) return { data: "", done: true };
    const bytes = new Uint8Array(next.value);
    p.reads.push(bytes);
    counted();
    return { data: bytesToBase64(bytes), done: false };
  });

  const cancel = (a: Record<string, unknown>) => {
    const p = pending.get(Number(a.rid));
    if (p) {
      p.cancelled = true;
      p.response?.destroy();
      p.request?.destroy();
    }
    return null;
  };
  fake.on("plugin:http|fetch_cancel", cancel);
  fake.on("plugin:http|fetch_cancel_body", cancel);
  return plugin;
}
