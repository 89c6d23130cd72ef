import { afterEach, describe, expect, it, vi } from "vitest";
import { ActivityController, readUsage } from "./ActivityController";

afterEach(() => vi.restoreAllMocks());

const ok = (data: unknown, total_tokens_used: unknown = 7) => ({ success: true, data, total_tokens_used });

describe("reading the usage answer", () => {
  it.each([
    ["a whole record", ok([{ date: "2024-01-01", requests: 3 }, { date: 1704153600000, requests: 0 }]), [{ date: "2024-01-01", requests: 3 }, { date: 1704153600000, requests: 0 }], 7],
    ["an entry without a count", ok([{ date: "2024-01-01" }, { date: "2024-01-02", requests: 4 }]), [{ date: "2024-01-02", requests: 4 }], 7],
    ["a count written as text", ok([{ date: "2024-01-01", requests: "3" }]), [], 7],
    ["a negative count", ok([{ date: "2024-01-01", requests: -1 }]), [], 7],
    ["a date that is no date", ok([{ date: "soon", requests: 1 }, { date: "2024-01-03", requests: 2 }]), [{ date: "2024-01-03", requests: 2 }], 7],
    ["a date of another type", ok([{ date: true, requests: 1 }, { date: null, requests: 1 }]), [], 7],
    ["entries that are not objects", ok([null, 3, "x", [1]]), [], 7],
    ["extra fields, which are dropped", ok([{ date: "2024-01-01", requests: 1, note: "x" }]), [{ date: "2024-01-01", requests: 1 }], 7],
    ["a list that is not a list", ok({ date: "2024-01-01", requests: 1 }), [], 7],
    ["a token total as text", ok([], "5"), [], 0],
    ["success false", { success: false, data: [{ date: "2024-01-01", requests: 1 }], total_tokens_used: 5 }, [], 0],
    ["success as text", { success: "true", data: [], total_tokens_used: 5 }, [], 0],
    ["a bare list", [{ date: "2024-01-01", requests: 1 }], [], 0],
    ["null", null, [], 0],
  ])("%s", (_, answer, data, totalTokens) => {
    expect(readUsage(answer)).toEqual({ data, totalTokens });
  });
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe("activity controller", () => {
  it("shows the latest read only: an earlier answer arriving last is dropped", async () => {
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    const c = new ActivityController(() => answers[n++].promise);
    c.start();
    const second = c.refresh();
    answers[1].resolve(ok([{ date: "2024-01-02", requests: 2 }], 9));
    await second;
    answers[0].resolve(ok([{ date: "2024-01-01", requests: 1 }], 1));
    await Promise.resolve();
    await Promise.resolve();
    expect(c.getState()).toEqual({ usage: { data: [{ date: "2024-01-02", requests: 2 }], totalTokens: 9 }, loading: false });
  });

  it("a failed read shows an empty record; a read finishing after the page went changes nothing", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const failing = new ActivityController(() => Promise.reject(new Error("Machine identifier unavailable")));
    await failing.refresh();
    expect(failing.getState()).toEqual({ usage: { data: [], totalTokens: 0 }, loading: false });

    const late = deferred<unknown>();
    const gone = new ActivityController(() => late.promise);
    gone.start();
    const heard = vi.fn();
    gone.subscribe(heard);
    gone.stop();
    late.resolve(ok([{ date: "2024-01-01", requests: 1 }]));
    await late.promise;
    await Promise.resolve();
    expect(heard).not.toHaveBeenCalled();
    expect(gone.getState().loading).toBe(true);
  });
});
