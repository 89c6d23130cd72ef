import { afterEach, describe, expect, it, vi } from "vitest";
import { runBarStartupDuties, startBarStartupDuties, type BarStartupDuties } from "./barStartupDuties";

const config = { bindings: {}, customActions: [] };

function duties(overrides: Partial<BarStartupDuties> = {}): BarStartupDuties & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    registerShortcuts: async (c) => void calls.push(`register ${JSON.stringify(c)}`),
    shortcutsConfig: () => config,
    migrateHistory: async () => (calls.push("migrate"), { success: true, migratedCount: 0 }),
    ...overrides,
  };
}

describe("runBarStartupDuties", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["registration refused", { registerShortcuts: () => Promise.reject(new Error("Some shortcuts could not be registered")) }],
    ["stored shortcuts unreadable", { shortcutsConfig: () => { throw new Error("bad"); } }],
  ])("moves the old history even when %s", async (_, failing) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const d = duties(failing as Partial<BarStartupDuties>);
    await runBarStartupDuties(d);
    expect(d.calls).toContain("migrate");
    expect(error).toHaveBeenCalledWith("Failed to initialize shortcuts:", expect.any(Error));
  });

  it("registers the stored shortcuts, and a failed move is reported, not thrown", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const d = duties({ migrateHistory: () => Promise.reject(new Error("disk full")) });
    await expect(runBarStartupDuties(d)).resolves.toBeUndefined();
    expect(d.calls).toEqual([`register ${JSON.stringify(config)}`]);
    expect(error).toHaveBeenCalledWith("Critical migration failure:", expect.any(Error));
  });

  it("lets the content show once the registration is answered, also when it was refused, and moves the history after it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const d = duties({ registerShortcuts: () => Promise.reject(new Error("Some shortcuts could not be registered")) });
    const started = startBarStartupDuties(d);
    await expect(started.shortcutsRegistered).resolves.toBeUndefined();
    await started.done;
    expect(d.calls).toEqual(["migrate"]);
  });
});
