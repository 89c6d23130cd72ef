import { afterEach, describe, expect, it, vi } from "vitest";
import { attempt, followedBy, shown } from "./attempt";

afterEach(() => vi.restoreAllMocks());

describe("a guarded page action", () => {
  it("answers the body's value, busy only while it runs, nothing shown or logged", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    const out = await attempt({ log: "Error saving:", text: "Failed to save", show: (t) => seen.push(`show ${t}`), busy: (on) => seen.push(`busy ${on}`) }, async () => {
      seen.push("body");
      return 7;
    });
    expect(out).toBe(7);
    expect(seen).toEqual(["busy true", "body", "busy false"]);
    expect(log).not.toHaveBeenCalled();
  });

  it.each([
    ["an error's message", new Error("disk full"), "disk full"],
    ["a rejected text", "database is locked", "database is locked"],
    ["an error without a message: the fallback", new Error(""), "Failed to save"],
    ["anything else: the fallback", { code: 5 }, "Failed to save"],
  ])("a failure shows %s, is logged under its line, and rejects again", async (_, failure, text) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    const run = attempt({ log: "Error saving:", text: "Failed to save", show: (t) => seen.push(`show ${t}`), busy: (on) => seen.push(`busy ${on}`) }, () => Promise.reject(failure));
    await expect(run).rejects.toBe(failure);
    expect(seen).toEqual(["busy true", `show ${text}`, "busy false"]);
    expect(log.mock.calls).toEqual([["Error saving:", failure]]);
  });

  it("without a line logs nothing, without a fallback shows the failure as text, and a caught one goes on", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    await attempt({ show: (t) => seen.push(t) }, () => Promise.reject(42)).catch(shown);
    expect(seen).toEqual(["42"]);
    expect(log).not.toHaveBeenCalled();
  });

  it("followedBy answers the first step's value once the second ran, and skips the second after a failure", async () => {
    const steps: string[] = [];
    const after = async () => void steps.push("after");
    expect(await followedBy(async () => (steps.push("run"), "row"), after)()).toBe("row");
    await expect(followedBy(() => Promise.reject(new Error("no")), after)()).rejects.toThrow("no");
    expect(steps).toEqual(["run", "after"]);
  });
});
