import { describe, expect, it } from "vitest";
import { NO_CALLS_WAIT_MS, UNPAINTED_START_MS, startAfterFirstFrame, type FrameClock } from "./startAfterFirstFrame";

// A clock driven by hand: frames are painted and time passes only when the test says so.
function manualClock() {
  let now = 0;
  let frames: (() => void)[] = [];
  const timers: { at: number; fn: () => void }[] = [];
  const clock: FrameClock = {
    frame: (fn) => void frames.push(fn),
    later: (fn, ms) => void timers.push({ at: now + ms, fn }),
  };
  const flush = () => new Promise((r) => setTimeout(r, 0));
  const run = async (ms: number) => {
    const until = now + ms;
    for (;;) {
      timers.sort((a, b) => a.at - b.at);
      const next = timers[0];
      if (!next || next.at > until) break;
      timers.shift();
      now = next.at;
      next.fn();
      await flush();
    }
    now = until;
    await flush();
  };
  const paint = async () => {
    const due = frames;
    frames = [];
    for (const f of due) f();
    await run(0);
  };
  return { clock, run, paint };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("the page's code after the first frame", () => {
  it("waits for the empty list to be painted when the early read finds no call", async () => {
    const { clock, run, paint } = manualClock();
    const shown = deferred<boolean>();
    const started: string[] = [];
    startAfterFirstFrame(() => started.push("start"), shown.promise, clock);
    await run(10);
    await paint();
    expect(started).toEqual([]);
    shown.resolve(true);
    await run(5);
    expect(started).toEqual([]);
    await paint();
    expect(started).toEqual(["start"]);
    await run(UNPAINTED_START_MS);
    expect(started).toEqual(["start"]);
  });

  it("starts after the first paint when the read already answered that there are calls", async () => {
    const { clock, run, paint } = manualClock();
    const started: string[] = [];
    startAfterFirstFrame(() => started.push("start"), Promise.resolve(false), clock);
    await run(10);
    expect(started).toEqual([]);
    await paint();
    expect(started).toEqual(["start"]);
  });

  it("does not wait long for a slow read", async () => {
    const { clock, run, paint } = manualClock();
    const started: string[] = [];
    startAfterFirstFrame(() => started.push("start"), new Promise<boolean>(() => {}), clock);
    await paint();
    await run(NO_CALLS_WAIT_MS - 1);
    expect(started).toEqual([]);
    await run(1);
    expect(started).toEqual(["start"]);
  });

  it("starts in a window that paints nothing", async () => {
    const { clock, run } = manualClock();
    const started: string[] = [];
    startAfterFirstFrame(() => started.push("start"), new Promise<boolean>(() => {}), clock);
    await run(UNPAINTED_START_MS - 1);
    expect(started).toEqual([]);
    await run(1);
    expect(started).toEqual(["start"]);
  });
});
