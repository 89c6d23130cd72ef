import { afterEach, describe, expect, it, vi } from "vitest";
import { pause, Timers } from "./timers";

afterEach(() => vi.useRealTimers());

describe("the timer owner", () => {
  it("cancelAll drops every kind it holds and the owner schedules again afterwards", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame", "cancelAnimationFrame"] });
    const ran: string[] = [];
    const timers = new Timers();
    timers.later(10, () => ran.push("later"));
    timers.every(10, () => ran.push("every"));
    timers.frame(() => ran.push("frame"));
    timers.cancelAll();
    await vi.advanceTimersByTimeAsync(100);
    expect(ran).toEqual([]);

    timers.later(10, () => ran.push("after"));
    const cancel = timers.later(10, () => ran.push("cancelled"));
    cancel();
    await vi.advanceTimersByTimeAsync(10);
    expect(ran).toEqual(["after"]);
  });

  it("a pause ends by itself after its time", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let done = false;
    void pause(50).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(49);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});
