// A document read in a worker of its own, one per file, ended when it answers, fails or takes
// longer than its time: a file made to keep the reader busy costs the page that time and no more.
import { Timers } from "../core/state/timers";
import type { ReadResult } from "./documentReading";

/** What the page needs of a worker: `Worker`, or a stand-in in the tests. */
export interface ReaderWorker {
  onmessage: ((e: MessageEvent<ReadResult>) => void) | null;
  onerror: ((e: ErrorEvent) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
}

export const TOOK_TOO_LONG = "it took too long";

export function readInWorker(start: () => ReaderWorker, request: unknown, transfer: Transferable[], timeLimitMs: number): Promise<ReadResult> {
  return new Promise((resolve) => {
    const worker = start();
    const timers = new Timers();
    const done = (result: ReadResult) => {
      timers.cancelAll();
      worker.onmessage = worker.onerror = null;
      worker.terminate();
      resolve(result);
    };
    worker.onmessage = (e) => done(e.data);
    worker.onerror = (e) => done({ ok: false, reason: e.message || "the reader stopped" });
    timers.later(timeLimitMs, () => done({ ok: false, reason: TOOK_TOO_LONG }));
    worker.postMessage(request, transfer);
  });
}
