import { describe, expect, it, vi } from "vitest";
import { preloadBarAfterPaint, UNPAINTED_PRELOAD_MS } from "./preloadBar";
import type { FrameClock } from "./startAfterFirstFrame";

function manualClock() {
  const frames: (() => void)[] = [];
  const timers: { fn: () => void; ms: number }[] = [];
  const clock: FrameClock = { frame: (fn) => void frames.push(fn), later: (fn, ms) => void timers.push({ fn, ms }) };
  return {
    clock,
    paint: () => frames.splice(0).forEach((f) => f()),
    run: (ms: number) => timers.filter((t) => t.ms === ms).forEach((t) => t.fn()),
  };
}

describe("preloadBarAfterPaint", () => {
  it("asks for the bar once, after the dashboard's next two frames", () => {
    const c = manualClock();
    const preload = vi.fn(() => Promise.resolve(null));
    preloadBarAfterPaint(preload, c.clock);
    c.paint();
    c.run(0);
    expect(preload).not.toHaveBeenCalled();
    c.paint();
    c.run(0);
    expect(preload).toHaveBeenCalledOnce();
    c.run(UNPAINTED_PRELOAD_MS);
    expect(preload).toHaveBeenCalledOnce();
  });

  it("asks for the bar though the dashboard paints nothing, and logs a refusal", async () => {
    const c = manualClock();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const preload = vi.fn(() => Promise.reject(new Error("no")));
    preloadBarAfterPaint(preload, c.clock);
    c.run(UNPAINTED_PRELOAD_MS);
    expect(preload).toHaveBeenCalledOnce();
    await Promise.resolve();
    await Promise.resolve();
    expect(error).toHaveBeenCalledWith("Failed to preload the overlay:", expect.any(Error));
    error.mockRestore();
  });
});
