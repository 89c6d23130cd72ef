import Sqlite from "better-sqlite3";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { findMigrationsDir } from "../host/sqlFake";
import { SELLER_QUESTION_MARKER } from "./sellerMarkers";
import { createConversation, deleteAllConversations, deleteConversation, listConversationSummaries, saveConversation, summariesFromRows, type Conversation, type Message, type SummaryRow } from "./conversations";
import { DATABASE_URL, getDatabase } from "./db";

// The list as it was read before the count was kept in the conversation row: counted per row.
const COUNTED =
  "SELECT c.id, c.title, c.updated_at, (SELECT count(*) FROM messages m WHERE m.conversation_id = c.id) " +
  "FROM conversations c ORDER BY c.updated_at DESC, c.id";

const REPLACED = "(id, conversation_id, role, content, timestamp)";
const msg = (t: number, content = `m${t}`): Message => ({ id: `msg_${t}`, role: t % 2 ? "assistant" : "user", content, timestamp: t });
const conv = (id: string, messages: Message[], extra: Partial<Conversation> = {}): Conversation => ({ id, title: `T ${id}`, messages, createdAt: 50, updatedAt: 60, ...extra });

/** The migrations up to `last`, as an older version of the program left the database. */
function migrationsUpTo(last: number): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvora-migrations-"));
  const all = findMigrationsDir();
  for (const f of fs.readdirSync(all).filter((f) => Number(f.slice(0, 4)) <= last)) fs.copyFileSync(path.join(all, f), path.join(dir, f));
  return dir;
}

function counted(file: string) {
  const raw = new Sqlite(file, { readonly: true });
  try {
    return summariesFromRows(raw.prepare(COUNTED).raw(true).all() as SummaryRow[]);
  } finally {
    raw.close();
  }
}

describe("conversation summaries", () => {
  it("read the same from a database an older version wrote, and stay equal to a fresh count", async () => {
    const migrations = migrationsUpTo(14);
    const old = installSqlHost({ migrationsDir: migrations });
    await createConversation("p", "With product", "hello", "prod_1");
    await saveConversation(conv("a", [msg(100), msg(101), msg(102)]));
    await saveConversation(conv("empty", []));
    // Equal times: the id decides, as before.
    await saveConversation(conv("tie_b", [msg(400)]));
    await saveConversation(conv("tie_a", [msg(401)]));
    const db = await getDatabase();
    await db.execute("UPDATE conversations SET updated_at = 400 WHERE id LIKE 'tie_%'");
    await saveConversation({ ...conv("marked", [msg(500), msg(501)]), title: `${SELLER_QUESTION_MARKER} Pricing` });
    const file = old.sql.fileOf(DATABASE_URL);
    const before = counted(file);
    expect(before.map((s) => [s.id, s.messageCount])).toEqual(
      expect.arrayContaining([["a", 3], ["empty", 0], ["p", 1], ["marked", 2], ["tie_a", 1], ["tie_b", 1]]),
    );
    old.sql.closeAll();
    fs.rmSync(migrations, { recursive: true, force: true });

    // This version opens it: the migration fills the count for every existing row.
    installSqlHost({ dir: old.dir });
    expect(await listConversationSummaries()).toStrictEqual(before);
    expect(await listConversationSummaries(3)).toStrictEqual(before.slice(0, 3));

    // Every way the messages change keeps the stored count equal to counting them.
    const changes: [string, () => Promise<unknown>][] = [
      ["a save with fewer messages", () => saveConversation(conv("a", [msg(100)]))],
      ["a save with more messages", () => saveConversation(conv("empty", [msg(600), msg(601), msg(602), msg(603)]))],
      ["a save of a new conversation", () => saveConversation(conv("new", [msg(700), msg(701)]))],
      ["a message deleted", () => db.execute("DELETE FROM messages WHERE id = ?", ["msg_601"])],
      ["a message moved to another conversation", () => db.execute("UPDATE messages SET conversation_id = ? WHERE id = ?", ["p", "msg_602"])],
      ["a message edited in place", () => db.execute("UPDATE messages SET content = ? WHERE id = ?", ["edited", "msg_700"])],
      ["a conversation deleted with its messages", () => deleteConversation("marked")],
      ["a save that empties a conversation", () => saveConversation(conv("new", []))],
      ["a message written again under its id (INSERT OR REPLACE)", () => db.execute(`INSERT OR REPLACE INTO messages ${REPLACED} VALUES (?, ?, 'user', 'again', 100)`, ["msg_100", "a"])],
      ["a message replaced into another conversation", () => db.execute(`REPLACE INTO messages ${REPLACED} VALUES (?, ?, 'user', 'over', 101)`, ["msg_100", "new"])],
      ["a message renamed over another (UPDATE OR REPLACE)", () => db.execute("UPDATE OR REPLACE messages SET id = ? WHERE id = ?", ["msg_602", "msg_600"])],
      ["all conversations deleted", () => deleteAllConversations()],
      ["a save after that, under an id that was there", () => saveConversation(conv("p", [msg(900), msg(901)]))],
    ];
    for (const [name, change] of changes) {
      await change();
      expect(await listConversationSummaries(), name).toStrictEqual(counted(file));
    }
    expect((await listConversationSummaries()).find((s) => s.id === "p")?.messageCount).toBe(2);
  });
});
