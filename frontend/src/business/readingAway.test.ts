// @vitest-environment node
// The worker a document is read in: its answer, its failure, or its time running out, and in each
// case the worker ended.
import { describe, expect, it } from "vitest";
import type { ReadResult } from "./documentReading";
import { readInWorker, TOOK_TOO_LONG, type AwayRequest, type ReaderWorker } from "./readingAway";

// A worker that answers `reply` on the port it is sent, fails with `error`, or never answers.
class StandInWorker implements ReaderWorker {
  onerror: ReaderWorker["onerror"] = null;
  terminated = false;
  received: unknown[] = [];

  constructor(private readonly behaviour: { reply?: ReadResult; error?: string }) {}

  postMessage(message: AwayRequest<unknown>): void {
    this.received.push(message.request);
    queueMicrotask(() => {
      if (this.terminated) return;
      if (this.behaviour.reply) message.reply.postMessage(this.behaviour.reply);
      else if (this.behaviour.error !== undefined) this.onerror?.({ message: this.behaviour.error } as ErrorEvent);
    });
  }
  terminate(): void {
    this.terminated = true;
  }
}

describe("reading in a worker", () => {
  it.each([
    ["its answer", { reply: { ok: true, text: "Prices" } as ReadResult }, 60_000, { ok: true, text: "Prices" }],
    ["its failure", { error: "out of memory" }, 60_000, { ok: false, reason: "out of memory" }],
    ["a failure without words", { error: "" }, 60_000, { ok: false, reason: "the reader stopped" }],
    ["that it took too long, when it never answers", {}, 5, { ok: false, reason: TOOK_TOO_LONG }],
  ])("gives %s and ends the worker", async (_, behaviour, limit, expected) => {
    const worker = new StandInWorker(behaviour);
    expect(await readInWorker(() => worker, { kind: "pdf" }, [], limit)).toEqual(expected);
    expect(worker.terminated).toBe(true);
    expect(worker.received).toEqual([{ kind: "pdf" }]);
  });
});
