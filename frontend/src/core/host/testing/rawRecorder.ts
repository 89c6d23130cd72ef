/// <reference types="node" />
// A loopback TCP server that keeps every byte a client sends, so a request is compared as it went
// on the wire (request line, header order, line ends), whatever protocol it speaks. It answers an
// HTTP/1 request once its head (and a Content-Length body) is in, and closes the connection; "/r" is answered with a
// redirect to "/final" that sets a cookie. Anything else is closed after a short quiet time.
import * as net from "node:net";
import type { AddressInfo } from "node:net";

export interface RawRecorder {
  readonly origin: string;
  /** The bytes of each request (one per connection), in arrival order. */
  readonly requests: Buffer[];
  close(): Promise<void>;
}

const HEAD_END = Buffer.from("\r\n\r\n");

function answerOf(request: Buffer): string {
  const line = request.subarray(0, request.indexOf("\r\n")).toString("latin1");
  if (/^[A-Z]+ \/r[ ?]/.test(line)) return "HTTP/1.1 302 Found\r\nLocation: /final\r\nSet-Cookie: s=1; Path=/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
}

/** The length of a whole HTTP/1 request at the start of `data`, or 0 while it is not all in. */
function wholeRequest(data: Buffer): number {
  const end = data.indexOf(HEAD_END);
  if (end < 0) return 0;
  const head = data.subarray(0, end).toString("latin1");
  const length = /\r\ncontent-length:\s*(\d+)/i.exec(head);
  const total = end + HEAD_END.length + (length ? Number(length[1]) : 0);
  return data.length >= total ? total : 0;
}

export async function startRawRecorder(): Promise<RawRecorder> {
  const requests: Buffer[] = [];
  const sockets = new Set<net.Socket>();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    let pending = Buffer.alloc(0);
    let quiet: NodeJS.Timeout | undefined;
    socket.on("data", (chunk: Buffer) => {
      pending = Buffer.concat([pending, chunk]);
      clearTimeout(quiet);
      const n = wholeRequest(pending);
      if (n > 0) {
        // One request per connection: a client that reads to the end of the connection is answered too.
        requests.push(pending.subarray(0, n));
        socket.end(answerOf(pending));
        pending = Buffer.alloc(0);
        return;
      }
      // Not HTTP/1 (an HTTP/2 preface): kept as it came, and the connection closed.
      if (pending.length)
        quiet = setTimeout(() => {
          requests.push(pending);
          pending = Buffer.alloc(0);
          socket.destroy();
        }, 300);
    });
    socket.on("error", () => {});
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
