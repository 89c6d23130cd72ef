import { describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { CONVERSATION_SELECTED_KEY } from "../../core/settings/keys";
import { ConversationListController } from "./ConversationListController";
import { getConversation, saveConversation } from "../../core/data/conversations";

describe("conversation list controller", () => {
  it("loads, and deletes after confirmation", async () => {
    installSqlHost();
    await saveConversation({ id: "a", title: "A", messages: [], createdAt: 1, updatedAt: 1 });
    const two = [1, 2].map((t) => ({ id: `m${t}`, role: "user" as const, content: "x", timestamp: t }));
    await saveConversation({ id: "b", title: "B", messages: two, createdAt: 1, updatedAt: 1 });
    const list = new ConversationListController();
    await list.load();
    const counts = Object.fromEntries(list.getState().conversations.map((c) => [c.id, c.messageCount]));
    expect(counts).toMatchObject({ a: 0, b: 2 });
    await list.confirmDelete();
    expect(await getConversation("a")).toBeDefined();
    list.handleDeleteConfirm("a");
    await list.confirmDelete();
    expect(await getConversation("a")).toBeUndefined();
    expect(list.getState().conversations.map((c) => c.id)).not.toContain("a");
    expect(list.getState().deleteConfirm).toBeNull();
  });

  it("ends with the whole list when it holds more than its first page", async () => {
    installSqlHost();
    for (let i = 0; i < 60; i++) await saveConversation({ id: `c${i}`, title: `C${i}`, messages: [], createdAt: i + 1, updatedAt: i + 1 });
    const list = new ConversationListController();
    await list.load();
    const ids = list.getState().conversations.map((c) => c.id).filter((id) => id !== "ai_employee");
    expect(ids).toEqual(Array.from({ length: 60 }, (_, i) => `c${59 - i}`));
    expect(list.getState().isLoading).toBe(false);
  });

  it("keeps the rows shown when loading fails: a reload, or the rest of the list after its first page", async () => {
    let failSelectsFrom = Infinity;
    let selects = 0;
    installSqlHost({
      onStatement: (s) => {
        if (s.command === "select" && selects++ >= failSelectsFrom) throw new Error("database is locked");
      },
    });
    for (let i = 0; i < 60; i++) await saveConversation({ id: `c${i}`, title: `C${i}`, messages: [], createdAt: i + 1, updatedAt: i + 1 });
    vi.spyOn(console, "error").mockImplementation(() => {});
    // The seeded companion conversation carries the migration's time, so it is the newest.
    const newest = (n: number) => ["ai_employee", ...Array.from({ length: 60 }, (_, i) => `c${59 - i}`)].slice(0, n);

    // The first page arrives, the whole list does not.
    const list = new ConversationListController();
    selects = 0;
    failSelectsFrom = 1;
    await list.load();
    expect(list.getState().conversations.map((c) => c.id)).toEqual(newest(50));

    failSelectsFrom = Infinity;
    await list.load();
    expect(list.getState().conversations).toHaveLength(61);
    selects = 0;
    failSelectsFrom = 0;
    await list.load();
    expect(list.getState().conversations.map((c) => c.id)).toEqual(newest(61));
    expect(list.getState().isLoading).toBe(false);
  });

  it("opens the overlay and writes a new selection each time", async () => {
    vi.useFakeTimers();
    try {
      const { fake } = installSqlHost();
      const list = new ConversationListController();
      const seen: string[] = [];
      for (let i = 0; i < 2; i++) {
        const done = list.handleAttachToOverlay("a");
        await vi.advanceTimersByTimeAsync(300);
        await done;
        seen.push(localStorage.getItem(CONVERSATION_SELECTED_KEY)!);
        await vi.advanceTimersByTimeAsync(1);
      }
      expect(fake.callsTo("open_overlay")).toHaveLength(2);
      expect(JSON.parse(seen[0]).id).toBe("a");
      expect(seen[0]).not.toBe(seen[1]);
      expect(list.getState().isAttached).toBe(true);
      await vi.advanceTimersByTimeAsync(1000);
      expect(list.getState().isAttached).toBe(false);
      list.stop();
    } finally {
      vi.useRealTimers();
    }
  });
  it("writes no selection when the page goes while the overlay opens", async () => {
    vi.useFakeTimers();
    try {
      installSqlHost();
      localStorage.removeItem(CONVERSATION_SELECTED_KEY);
      const list = new ConversationListController();
      const done = list.handleAttachToOverlay("a");
      await vi.advanceTimersByTimeAsync(0);
      list.stop();
      await vi.advanceTimersByTimeAsync(1000);
      await done;
      expect(localStorage.getItem(CONVERSATION_SELECTED_KEY)).toBeNull();
      expect(list.getState().isAttached).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("takes the downloaded check back when the shell could not save the file", async () => {
    const { fake } = installSqlHost();
    const list = new ConversationListController();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    // The test DOM has no object URLs.
    URL.createObjectURL ??= () => "blob:x";
    URL.revokeObjectURL ??= () => {};
    try {
      list.handleDownload({ id: "a", title: "A", messages: [], createdAt: 1, updatedAt: 1 });
      expect(list.getState().isDownloaded).toBe(true);
      await vi.waitFor(() => {
        fake.emit("download-failed", { message: "disk full" });
        expect(list.getState().isDownloaded).toBe(false);
      });
      expect(errors).toHaveBeenCalled();
    } finally {
      click.mockRestore();
      errors.mockRestore();
      list.stop();
    }
  });
});
