import { describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { CHAT_HISTORY_KEY, CHAT_HISTORY_MIGRATED_KEY } from "../settings/keys";
import { getConversation } from "./conversations";
import { migrateLegacyHistory } from "./legacyHistoryMove";

describe("legacy history", () => {
  it.each([
    ["{}", { success: true, migratedCount: 0 }, true],
    ["not json", { success: false, migratedCount: 0, error: "Failed to parse localStorage data" }, true],
  ])("with %s sets the marker", async (text, result, kept) => {
    installSqlHost();
    vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.clear();
    localStorage.setItem(CHAT_HISTORY_KEY, text);
    expect(await migrateLegacyHistory()).toEqual(result);
    expect(localStorage.getItem(CHAT_HISTORY_MIGRATED_KEY)).toBe("true");
    expect(localStorage.getItem(CHAT_HISTORY_KEY) !== null).toBe(kept);
    expect(await migrateLegacyHistory()).toEqual({ success: true, migratedCount: 0 });
  });

  it("moves the valid conversations and leaves a failed one out entirely", async () => {
    installSqlHost();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.clear();
    localStorage.setItem(
      CHAT_HISTORY_KEY,
      JSON.stringify([
        { id: "l1", title: "One", createdAt: 1, updatedAt: 2, messages: [{ id: "x1", role: "user", content: "a", timestamp: 5 }] },
        { id: "l2", messages: [] },
        { id: "l3", title: "Bad role", messages: [{ id: "x3", role: "user", content: "b", timestamp: 6 }, { id: "x4", role: "tool", content: "c", timestamp: 7 }] },
      ]),
    );
    expect(await migrateLegacyHistory()).toEqual({ success: true, migratedCount: 1, error: "2 conversations failed to migrate" });
    expect((await getConversation("l1"))!.messages.map((m) => m.id)).toEqual(["x1"]);
    expect(await getConversation("l3")).toBeUndefined();
    expect(localStorage.getItem(CHAT_HISTORY_KEY)).not.toBeNull();
  });

  it("keeps times written as numeric text and replaces 0 or unreadable ones by now", async () => {
    installSqlHost();
    vi.spyOn(console, "log").mockImplementation(() => {});
    localStorage.clear();
    localStorage.setItem(
      CHAT_HISTORY_KEY,
      JSON.stringify([
        {
          id: "t1",
          title: "Times",
          createdAt: 0,
          updatedAt: "1700000000000",
          messages: [
            { id: "y1", role: "user", content: "a", timestamp: "1700000000005" },
            { id: "y2", role: "assistant", content: "b", timestamp: "soon" },
          ],
        },
      ]),
    );
    const before = Date.now();
    expect(await migrateLegacyHistory()).toEqual({ success: true, migratedCount: 1 });
    const t = (await getConversation("t1"))!;
    expect(t.createdAt).toBeGreaterThanOrEqual(before);
    expect(t.messages.map((m) => m.id)).toEqual(["y1", "y2"]);
    expect(t.messages[0].timestamp).toBe(1700000000005);
    expect(t.messages[1].timestamp).toBeGreaterThanOrEqual(before);
  });
});

// Here navigator.locks does not exist: this is the one-page fallback. The lock between the bar's
// page and the dashboard's (two web processes) is tested in the real program (e2e_two_pages).
describe("legacy history moved twice at once in one page without navigator.locks", () => {
  it("moves it once: the second move waits for the first and finds it done", async () => {
    expect(navigator.locks).toBeUndefined();
    installSqlHost();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
    localStorage.clear();
    const old = Array.from({ length: 3 }, (_, i) => ({ id: `two${i}`, title: `Call ${i}`, createdAt: 1, updatedAt: 2, messages: [{ id: `m${i}`, role: "user", content: "hi", timestamp: 5 }] }));
    localStorage.setItem(CHAT_HISTORY_KEY, JSON.stringify(old));
    const [dashboard, bar] = await Promise.all([migrateLegacyHistory(), migrateLegacyHistory()]);
    expect(dashboard).toEqual({ success: true, migratedCount: 3 });
    expect(bar).toEqual({ success: true, migratedCount: 0 });
    expect(error).not.toHaveBeenCalled();
    for (const c of old) expect((await getConversation(c.id))!.messages.map((m) => m.id)).toEqual([c.messages[0].id]);
    expect(localStorage.getItem(CHAT_HISTORY_KEY)).toBeNull();
  });
});
