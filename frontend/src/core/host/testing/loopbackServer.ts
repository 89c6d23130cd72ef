/// <reference types="node" />
// A loopback HTTP server for engine tests: records each request as it came on the wire and lets
// the test answer it piece by piece.
import * as http from "node:http";
import type { AddressInfo } from "node:net";

export interface WireRequest {
  method: string;
  /** Path and query. */
  url: string;
  /** Header name/value pairs in wire order, names as sent. */
  headers: [string, string][];
  body: Buffer;
}

export interface Exchange {
  request: WireRequest;
  response: http.ServerResponse;
  /** Settles when the client's connection has closed. */
  closed: Promise<void>;
}

export interface LoopbackServer {
  readonly origin: string;
  readonly exchanges: Exchange[];
  /** The next request (already come or still to come). */
  next(): Promise<Exchange>;
  close(): Promise<void>;
}

export interface LoopbackOptions {
  /** Reads header values with control bytes (as curl and the back end send them) instead of refusing the request. */
  lenient?: boolean;
}

export async function startLoopbackServer(answer?: (x: Exchange) => unknown, options: LoopbackOptions = {}): Promise<LoopbackServer> {
  const exchanges: Exchange[] = [];
  const waiting: ((x: Exchange) => void)[] = [];
  let taken = 0;
  const server = http.createServer({ insecureHTTPParser: options.lenient === true }, (req, res) => {
    const chunks: Buffer[] = [];
    const closed = new Promise<void>((resolve) => req.socket.once("close", () => resolve()));
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const headers: [string, string][] = [];
      for (let i = 0; i < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
      const x: Exchange = { request: { method: req.method ?? "", url: req.url ?? "", headers, body: Buffer.concat(chunks) }, response: res, closed };
      res.socket?.setNoDelay(true);
      exchanges.push(x);
      const w = waiting.shift();
      if (w) {
        taken++;
        w(x);
      }
      if (answer) Promise.resolve(answer(x)).catch((e) => res.destroy(e));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    exchanges,
    next() {
      if (taken < exchanges.length) return Promise.resolve(exchanges[taken++]);
      return new Promise((resolve) => waiting.push(resolve));
    },
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

/** Writes and waits until the bytes have left the server, so each write reaches the client as its own piece. */
export function writePiece(res: http.ServerResponse, piece: string | Buffer): Promise<void> {
  return new Promise((resolve, reject) => res.write(piece, (e) => (e ? reject(e) : setTimeout(resolve, 15))));
}

/** Transport headers Node or curl add by themselves, left out when a request is compared with its template. */
export const TRANSPORT_HEADERS = new Set(["host", "connection", "content-length", "transfer-encoding", "accept", "accept-encoding", "user-agent"]);

export function templateHeaders(req: WireRequest): [string, string][] {
  return req.headers.filter(([n]) => !TRANSPORT_HEADERS.has(n.toLowerCase()));
}

export function headerOf(req: WireRequest, name: string): string | undefined {
  return req.headers.find(([n]) => n.toLowerCase() === name.toLowerCase())?.[1];
}

export interface MultipartPart {
  name: string;
  fileName?: string;
  type?: string;
  data: Buffer;
}

/** Splits a multipart/form-data body into its parts. */
export function parseMultipart(req: WireRequest): MultipartPart[] {
  const type = headerOf(req, "content-type") ?? "";
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(type);
  if (!m) throw new Error(`not a multipart body: ${type}`);
  const boundary = Buffer.from(`--${m[1] ?? m[2]}`);
  const parts: MultipartPart[] = [];
  let at = req.body.indexOf(boundary);
  while (at >= 0) {
    const start = at + boundary.length;
    if (req.body.subarray(start, start + 2).toString() === "--") break;
    const next = req.body.indexOf(boundary, start);
    if (next < 0) break;
    const part = req.body.subarray(start + 2, next - 2);
    const split = part.indexOf("\r\n\r\n");
    const head = part.subarray(0, split).toString();
    const disposition = /content-disposition:[^\r\n]*/i.exec(head)?.[0] ?? "";
    parts.push({
      name: /\bname="([^"]*)"/.exec(disposition)?.[1] ?? "",
      fileName: /\bfilename="([^"]*)"/.exec(disposition)?.[1],
      type: /content-type:\s*([^\r\n]*)/i.exec(head)?.[1],
      data: Buffer.from(part.subarray(split + 4)),
    });
    at = next;
  }
  return parts;
}
