import Sqlite from "better-sqlite3";
import { describe, expect, it } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { invoke } from "./bridge";
import { Database } from "./plugins";

const URL = "sqlite:Halvora.db";

describe("SQL fake", () => {
  it("migrates a real file like the program and answers the plugin's shapes", async () => {
    const { sql } = installSqlHost();
    const db = await Database.load(URL);
    const file = new Sqlite(sql.fileOf(URL), { readonly: true });
    expect(file.prepare("SELECT version FROM _halvora_migrations ORDER BY version").pluck().all()).toEqual(
      Array.from({ length: file.prepare("SELECT COUNT(*) FROM _halvora_migrations").pluck().get() as number }, (_, i) => i + 1),
    );
    file.close();
    const r = await db.execute("INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, ?, ?)", ["c1", "T", 1000, 1000]);
    expect(r).toEqual({ rowsAffected: 1, lastInsertId: expect.any(Number) });
    await db.execute("INSERT INTO memories (id, content, source_conversation_id, tags, importance) VALUES (?, ?, ?, ?, ?)", [
      "m1",
      "café",
      "c1",
      ["a", "b"],
      true,
    ]);
    expect(await db.select("SELECT tags, importance, typeof(importance) AS t FROM memories")).toEqual([{ tags: '["a","b"]', importance: 1, t: "integer" }]);
    expect(await db.select("SELECT id FROM conversations WHERE id = ? LIMIT ?", ["c1", 5])).toEqual([{ id: "c1" }]);
    expect((await db.execute("UPDATE conversations SET title = ? WHERE id = ?", ["x", "none"])).rowsAffected).toBe(0);
    // Cascades need foreign keys on.
    await db.execute("INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)", ["m", "c1", "user", "hi", 5]);
    await db.execute("DELETE FROM conversations WHERE id = ?", ["c1"]);
    expect(await db.select("SELECT * FROM messages")).toEqual([]);
  });

  it("refuses what the plugin refuses", async () => {
    const { sql } = installSqlHost();
    await sql.handle("close", { db: URL });
    await expect(invoke("plugin:sql|select", { db: URL, query: "SELECT 1", values: [] })).rejects.toThrow("database sqlite:Halvora.db is not loaded");
    await expect(Database.load("sqlite:../x.db")).rejects.toThrow("plain file name");
    const db = await Database.load(URL);
    await expect(db.execute("SELECT 1; SELECT 2")).rejects.toThrow("more than one statement");
    await expect(db.execute("INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)", ["m", "none", "user", "x", 1])).rejects.toThrow(
      "error returned from database: (code: 787) FOREIGN KEY constraint failed",
    );
  });

  it("runs a batch as a whole or not at all", async () => {
    installSqlHost();
    const db = await Database.load(URL);
    const insert = "INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, 1, 1)";
    const ok = await db.batch([
      { query: insert, values: ["a", "A"] },
      { query: "UPDATE conversations SET title = ? WHERE id = ?", values: ["A2", "a"] },
    ]);
    expect(ok.map((r) => r.rowsAffected)).toEqual([1, 1]);
    await expect(
      db.batch([
        { query: insert, values: ["b", "B"] },
        { query: insert, values: ["a", "again"] },
      ]),
    ).rejects.toThrow("UNIQUE constraint failed: conversations.id");
    expect(await db.select("SELECT id, title FROM conversations WHERE id IN (?, ?) ORDER BY id", ["a", "b"])).toEqual([{ id: "a", title: "A2" }]);
  });

  it("lets a test fail a chosen statement", async () => {
    installSqlHost({
      onStatement: (s) => {
        if (s.command === "batch" && s.index === 1) throw new Error("disk I/O error");
      },
    });
    const db = await Database.load(URL);
    const insert = "INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, 1, 1)";
    await expect(db.batch([{ query: insert, values: ["a", "A"] }, { query: insert, values: ["b", "B"] }])).rejects.toThrow("disk I/O error");
    expect(await db.select("SELECT id FROM conversations WHERE id <> 'ai_employee'")).toEqual([]);
  });
});
