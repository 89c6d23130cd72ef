import Sqlite from "better-sqlite3";
import { describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import {
  LEGACY_HISTORY_KEY,
  LEGACY_MIGRATED_KEY,
  conversationFileName,
  conversationToMarkdown,
  createConversation,
  deleteAllConversations,
  deleteConversation,
  getConversation,
  insertConversation,
  listConversationSummaries,
  listConversations,
  migrateLegacyHistory,
  saveConversation,
  updateConversation,
  type Conversation,
  type Message,
} from "./conversations";
import { DATABASE_URL, getDatabase } from "./db";
import { makeConversationId, makeMessageId } from "./ids";
import { claimConversation, conversationOwner, maySave, onOwnershipChange, releaseConversation, takeConversation } from "./ownership";

const msg = (t: number, role: Message["role"] = "user", content = `m${t}`): Message => ({ id: makeMessageId(role, t), role, content, timestamp: t });
const conv = (id: string, messages: Message[], extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: `T ${id}`,
  messages,
  createdAt: 50,
  updatedAt: 60,
  ...extra,
});

describe("conversation store", () => {
  it("saves, updates, reads, lists and deletes", async () => {
    installSqlHost();
    // A chat's first save leaves product and language to the column defaults.
    await saveConversation(conv("a", [msg(100), msg(101, "assistant")], { productId: "prod_1", language: "es" }));
    await saveConversation(conv("b", [msg(300)]));
    await saveConversation({ ...conv("a", [msg(100), msg(101, "assistant"), msg(500)]), title: "Renamed" });

    const a = await getConversation("a");
    expect(a).toMatchObject({ id: "a", title: "Renamed", createdAt: 50, updatedAt: 500, language: "en" });
    expect("productId" in a!).toBe(false);
    expect(a!.messages.map((m) => m.content)).toEqual(["m100", "m101", "m500"]);

    // The seeded companion conversation carries the migration's time, so it comes first.
    const list = await listConversations();
    expect(list.map((c) => c.id)).toEqual(["ai_employee", "a", "b"]);
    expect(list[1].messages).toHaveLength(3);
    expect(list[0].messages).toEqual([]);
    expect("language" in list[1]).toBe(false);

    expect(await deleteConversation("a")).toBe(true);
    expect(await deleteConversation("a")).toBe(false);
    expect(await getConversation("a")).toBeUndefined();
    await deleteAllConversations();
    expect(await listConversations()).toEqual([]);
  });

  it.each([
    ["ascending", [100, 200, 300]],
    ["newest first", [300, 200, 100]],
    ["mixed", [200, 300, 100]],
  ])("writes %s messages oldest first and ends at the newest", async (_name, times) => {
    installSqlHost();
    const c = conv("c", times.map((t) => msg(t)));
    await insertConversation(c);
    expect((await getConversation("c"))!.updatedAt).toBe(300);
    await saveConversation({ ...c, messages: [...c.messages, msg(250)] });
    const read = (await getConversation("c"))!;
    expect(read.messages.map((m) => m.timestamp)).toEqual([100, 200, 250, 300]);
    expect(read.updatedAt).toBe(300);
  });

  it("keeps the passed time for an empty conversation and skips invalid messages", async () => {
    installSqlHost();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    await insertConversation(conv("d", [msg(10), { ...msg(20), role: "tool" as Message["role"] }, { ...msg(30), timestamp: -1 }]));
    expect((await getConversation("d"))!.messages.map((m) => m.timestamp)).toEqual([10]);
    expect(warn).toHaveBeenCalledWith("Skipping invalid message in conversation creation", expect.anything());
    await updateConversation({ ...conv("d", []), updatedAt: 777 });
    expect(await getConversation("d")).toMatchObject({ updatedAt: 777, messages: [] });
    await expect(updateConversation(conv("missing", [msg(1)]))).rejects.toThrow("Conversation not found");
    await expect(updateConversation(conv("missing", []))).rejects.toThrow("Conversation not found");
    await expect(saveConversation({ ...conv("x", []), title: "" })).rejects.toThrow("Invalid conversation data");
    expect(await getConversation("")).toBeUndefined();
  });

  it("loses nothing when a save fails between its statements", async () => {
    let failAt = -1;
    installSqlHost({
      onStatement: (s) => {
        if (s.command === "batch" && s.index === failAt) throw new Error("disk I/O error");
      },
    });
    const original = conv("e", [msg(100), msg(200, "assistant")]);
    await saveConversation(original);
    vi.spyOn(console, "error").mockImplementation(() => {});
    // Statement 1 deletes the old messages; failing the insert after it must bring them back.
    failAt = 2;
    await expect(saveConversation({ ...original, title: "New", messages: [msg(300)] })).rejects.toThrow("disk I/O error");
    failAt = -1;
    const read = (await getConversation("e"))!;
    expect(read.title).toBe("T e");
    expect(read.messages.map((m) => m.timestamp)).toEqual([100, 200]);
    // Nothing of a failed first save stays either.
    failAt = 1;
    await expect(saveConversation(conv("f", [msg(1)]))).rejects.toThrow();
    failAt = -1;
    expect(await getConversation("f")).toBeUndefined();
  });

  it("keeps two messages of one role in one millisecond and a repeated id", async () => {
    installSqlHost();
    const twin = { id: "msg_5_user", role: "user" as const, content: "x", timestamp: 5 };
    await saveConversation(conv("g", [msg(5), msg(5), twin, { ...twin, content: "y" }]));
    expect((await getConversation("g"))!.messages).toHaveLength(4);
    expect(makeConversationId("sysaudio", 7)).toMatch(/^sysaudio_conv_7_[0-9a-z]{9}$/);
  });

  it("creates with an initial prompt, product and language; cascades to messages and analytics", async () => {
    installSqlHost();
    await createConversation("h", "Call", "Hello", "prod_x", "es");
    const h = (await getConversation("h"))!;
    expect(h).toMatchObject({ productId: "prod_x", language: "es" });
    expect(h.messages.map((m) => [m.role, m.content])).toEqual([["user", "Hello"]]);
    // Later saves keep what the call was created with, whatever the record carries.
    await saveConversation({ ...h, productId: undefined, language: undefined, messages: [...h.messages, msg(Date.now() + 1, "assistant")] });
    expect(await getConversation("h")).toMatchObject({ productId: "prod_x", language: "es" });
    const db = await getDatabase();
    await db.execute("INSERT INTO call_analytics (id, conversation_id, call_date, created_at, updated_at) VALUES (?, ?, 1, 1, 1)", ["ca", "h"]);
    await deleteConversation("h");
    expect(await db.select("SELECT id FROM call_analytics")).toEqual([]);
    expect(await db.select("SELECT id FROM messages")).toEqual([]);
  });

  it("reads attachments back and treats unreadable ones as none", async () => {
    const { sql } = installSqlHost();
    const file = { id: "1", name: "screenshot_1.png", type: "image/png", base64: "AAAA", size: 4 };
    await saveConversation(conv("i", [{ ...msg(1), attachedFiles: [file] }, msg(2)]));
    const raw = new Sqlite(sql.fileOf(DATABASE_URL));
    expect(raw.prepare("SELECT attached_files FROM messages ORDER BY timestamp").pluck().all()).toEqual([JSON.stringify([file]), null]);
    raw.prepare("UPDATE messages SET attached_files = 'not json' WHERE timestamp = 2").run();
    raw.close();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const read = (await getConversation("i"))!;
    expect(read.messages[0].attachedFiles).toEqual([file]);
    expect(read.messages[1].attachedFiles).toBeUndefined();
  });

  it("lists summaries newest first with their message counts and only the fields the list shows", async () => {
    installSqlHost();
    await createConversation("p", "With product", "hello", "prod_1");
    await saveConversation(conv("a", [msg(100), msg(101, "assistant")]));
    await saveConversation(conv("b", []));
    const withProduct = (await listConversationSummaries()).find((s) => s.id === "p");
    expect(withProduct).toStrictEqual({ id: "p", title: "With product", updatedAt: expect.any(Number), messageCount: 1 });
    const all = (await listConversationSummaries()).filter((s) => s.id === "a" || s.id === "b");
    expect(all).toStrictEqual([
      { id: "a", title: "T a", updatedAt: 101, messageCount: 2 },
      { id: "b", title: "T b", updatedAt: 60, messageCount: 0 },
    ]);
    expect((await listConversationSummaries(1)).map((s) => s.id)).toEqual(["p"]);
    expect(await listConversationSummaries(0)).toEqual([]);
  });

  it("never opens a transaction of its own", async () => {
    const seen: string[] = [];
    installSqlHost({ onStatement: (s) => void seen.push(s.query) });
    await saveConversation(conv("j", [msg(1)]));
    await updateConversation(conv("j", [msg(2)]));
    await deleteAllConversations();
    expect(seen.filter((q) => /^\s*(BEGIN|COMMIT|ROLLBACK|SAVEPOINT)/i.test(q))).toEqual([]);
  });
});

describe("export", () => {
  it("writes Markdown and a short file name", () => {
    const c = conv("k", [msg(1, "user", "Hi"), msg(2, "assistant", "Hello")], { title: "Call with ACME Inc." });
    expect(conversationToMarkdown(c, (ms) => `t${ms}`)).toBe(
      "# Call with ACME Inc.\n\n**Created:** t50\n**Updated:** t60\n**Messages:** 2\n\n---\n\n## USER: Hi\n\n## ASSISTANT: Hello\n",
    );
    expect(conversationFileName("Call with ACME Inc.")).toBe("call_with_acme_i.md");
  });

  it.each([
    ["an emoji outside the BMP is one character", "Win \u{1F389} deal", "win___deal.md"],
    ["letters with accents are one character each", "Café Zürich", "caf__z_rich.md"],
    ["the cut counts characters, not halves", "\u{1F600}".repeat(20), "_".repeat(16) + ".md"],
  ])("file name: %s", (_name, title, name) => {
    expect(conversationFileName(title)).toBe(name);
  });
});

describe("legacy history", () => {
  it.each([
    ["{}", { success: true, migratedCount: 0 }, true],
    ["not json", { success: false, migratedCount: 0, error: "Failed to parse localStorage data" }, true],
  ])("with %s sets the marker", async (text, result, kept) => {
    installSqlHost();
    vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.clear();
    localStorage.setItem(LEGACY_HISTORY_KEY, text);
    expect(await migrateLegacyHistory()).toEqual(result);
    expect(localStorage.getItem(LEGACY_MIGRATED_KEY)).toBe("true");
    expect(localStorage.getItem(LEGACY_HISTORY_KEY) !== null).toBe(kept);
    expect(await migrateLegacyHistory()).toEqual({ success: true, migratedCount: 0 });
  });

  it("moves the valid conversations and leaves a failed one out entirely", async () => {
    installSqlHost();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.clear();
    localStorage.setItem(
      LEGACY_HISTORY_KEY,
      JSON.stringify([
        { id: "l1", title: "One", createdAt: 1, updatedAt: 2, messages: [{ id: "x1", role: "user", content: "a", timestamp: 5 }] },
        { id: "l2", messages: [] },
        { id: "l3", title: "Bad role", messages: [{ id: "x3", role: "user", content: "b", timestamp: 6 }, { id: "x4", role: "tool", content: "c", timestamp: 7 }] },
      ]),
    );
    expect(await migrateLegacyHistory()).toEqual({ success: true, migratedCount: 1, error: "2 conversations failed to migrate" });
    expect((await getConversation("l1"))!.messages.map((m) => m.id)).toEqual(["x1"]);
    expect(await getConversation("l3")).toBeUndefined();
    expect(localStorage.getItem(LEGACY_HISTORY_KEY)).not.toBeNull();
  });

  it("keeps times written as numeric text and replaces 0 or unreadable ones by now", async () => {
    installSqlHost();
    vi.spyOn(console, "log").mockImplementation(() => {});
    localStorage.clear();
    localStorage.setItem(
      LEGACY_HISTORY_KEY,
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

describe("conversation ownership", () => {
  it("lets one view hold a conversation until it is released or taken", () => {
    const changes: [string, string | undefined][] = [];
    const off = onOwnershipChange((id, owner) => changes.push([id, owner]));
    expect(claimConversation("o1", "overlay-chat")).toBe(true);
    expect(claimConversation("o1", "live-call")).toBe(false);
    expect(maySave("o1", "live-call")).toBe(false);
    expect(takeConversation("o1", "live-call")).toBe("overlay-chat");
    expect(maySave("o1", "overlay-chat")).toBe(false);
    releaseConversation("o1", "overlay-chat");
    expect(conversationOwner("o1")).toBe("live-call");
    releaseConversation("o1", "live-call");
    expect(maySave("o1", "overlay-chat")).toBe(true);
    off();
    expect(changes).toEqual([
      ["o1", "overlay-chat"],
      ["o1", "live-call"],
      ["o1", undefined],
    ]);
  });
});
