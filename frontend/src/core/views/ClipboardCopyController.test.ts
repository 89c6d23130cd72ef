import { afterEach, describe, expect, it, vi } from "vitest";
import { ClipboardCopyController, COPY_FEEDBACK_MS } from "./ClipboardCopyController";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("copy button controller", () => {
  it("copies the text of the moment; a second copy keeps the check its full time; stopping drops the timer", async () => {
    vi.useFakeTimers();
    const written: string[] = [];
    const c = new ClipboardCopyController(() => ({ writeText: async (t: string) => void written.push(t) }));
    await c.copy("first");
    expect(c.getState().isCopied).toBe(true);
    vi.advanceTimersByTime(COPY_FEEDBACK_MS - 1);
    await c.copy("first and more");
    vi.advanceTimersByTime(COPY_FEEDBACK_MS - 1);
    expect(c.getState().isCopied).toBe(true);
    vi.advanceTimersByTime(1);
    expect(c.getState().isCopied).toBe(false);
    expect(written).toEqual(["first", "first and more"]);

    await c.copy("again");
    c.stop();
    vi.advanceTimersByTime(COPY_FEEDBACK_MS);
    expect(c.getState().isCopied).toBe(true);
  });

  it("a refused clipboard shows no check", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const c = new ClipboardCopyController(() => ({ writeText: () => Promise.reject(new Error("denied")) }));
    await c.copy("x");
    expect(c.getState().isCopied).toBe(false);
    expect(console.error).toHaveBeenCalledWith("Failed to copy to clipboard.", expect.any(Error));
  });
});
