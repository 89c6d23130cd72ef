import Sqlite from "better-sqlite3";
import { describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import {
  createConversation,
  deleteConversation,
  getConversation,
  listConversationSummaries,
  saveConversation,
  type Conversation,
  type Message,
} from "./conversations";
import { DATABASE_URL, getDatabase } from "./db";
import { makeConversationId, makeMessageId } from "./ids";
import { claimConversation, maySave, onOwnershipChange, releaseConversation, takeConversation } from "./ownership";
import { conversationOwner } from "../../../tests/unit/ownership";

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
  it("saves, updates, reads and deletes", async () => {
    installSqlHost();
    // A chat's first save leaves product and language to the column defaults.
    await saveConversation(conv("a", [msg(100), msg(101, "assistant")], { productId: "prod_1", language: "es" }));
    await saveConversation(conv("b", [msg(300)]));
    await saveConversation({ ...conv("a", [msg(100), msg(101, "assistant"), msg(500)]), title: "Renamed" });

    const a = await getConversation("a");
    expect(a).toMatchObject({ id: "a", title: "Renamed", createdAt: 50, updatedAt: 500, language: "en" });
    expect("productId" in a!).toBe(false);
    expect(a!.messages.map((m) => m.content)).toEqual(["m100", "m101", "m500"]);

    expect(await deleteConversation("a")).toBe(true);
    expect(await deleteConversation("a")).toBe(false);
    expect(await getConversation("a")).toBeUndefined();
    expect(await getConversation("b")).toMatchObject({ id: "b", messages: [{ content: "m300" }] });
  });

  it.each([
    ["ascending", [100, 200, 300]],
    ["newest first", [300, 200, 100]],
    ["mixed", [200, 300, 100]],
  ])("writes %s messages oldest first and ends at the newest", async (_name, times) => {
    installSqlHost();
    const c = conv("c", times.map((t) => msg(t)));
    await saveConversation(c);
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
    await saveConversation(conv("d", [msg(10), { ...msg(20), role: "tool" as Message["role"] }, { ...msg(30), timestamp: -1 }]));
    expect((await getConversation("d"))!.messages.map((m) => m.timestamp)).toEqual([10]);
    expect(warn).toHaveBeenCalledWith("Skipping invalid message in conversation update", expect.anything());
    await saveConversation({ ...conv("d", []), updatedAt: 777 });
    expect(await getConversation("d")).toMatchObject({ updatedAt: 777, messages: [] });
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
    await createConversation("i", "Call", "Hello");
    await saveConversation(conv("j", [msg(1)]));
    await saveConversation(conv("j", [msg(2)]));
    await deleteConversation("j");
    expect(seen.filter((q) => /^\s*(BEGIN|COMMIT|ROLLBACK|SAVEPOINT)/i.test(q))).toEqual([]);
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
