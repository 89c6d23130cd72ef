// A document read in a worker of its own, one per file, ended when it answers, fails or takes
// longer than its time: a file made to keep the reader busy costs the page that time and no more.
// The answer comes on a port of its own: the PDF library's code in the worker posts its own
// messages to the page.
import { Timers } from "../core/state/timers";
import type { ReadResult } from "./documentReading";

/** What the page needs of a worker: `Worker`, or a stand-in in the tests. */
export interface ReaderWorker {
  onerror: ((e: ErrorEvent) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
}

/** What the worker is sent: the request, and the port to answer on. */
export interface AwayRequest<R> {
  request: R;
  reply: MessagePort;
}

export const TOOK_TOO_LONG = "it took too long";

export function readInWorker<R>(start: () => ReaderWorker, request: R, transfer: Transferable[], timeLimitMs: number): Promise<ReadResult> {
  return new Promise((resolve) => {
    const worker = start();
    const timers = new Timers();
    const channel = new MessageChannel();
    const done = (result: ReadResult) => {
      timers.cancelAll();
      channel.port1.onmessage = worker.onerror = null;
      channel.port1.close();
      worker.terminate();
      resolve(result);
    };
    channel.port1.onmessage = (e: MessageEvent<ReadResult>) => done(e.data);
    worker.onerror = (e) => done({ ok: false, reason: e.message || "the reader stopped" });
    timers.later(timeLimitMs, () => done({ ok: false, reason: TOOK_TOO_LONG }));
    worker.postMessage({ request, reply: channel.port2 } satisfies AwayRequest<R>, [...transfer, channel.port2]);
  });
}
