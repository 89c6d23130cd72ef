import assert from "node:assert/strict";
import { test } from "./harness.mjs";

test("pages of one context share a real migrated database", async (ctx) => {
  const context = await ctx.newContext();
  const a = await ctx.open("/dashboard", { context, sql: true });
  const b = await ctx.open("/dashboard", { context, label: "main" });
  const call = (page, cmd, args) =>
    page.evaluate(([cmd, args]) => window.__HALVORA__.invoke(cmd, args).then((value) => ({ value }), (e) => ({ error: e.message })), [cmd, args]);
  const db = "sqlite:Halvora.db";
  assert.deepEqual(await call(a, "plugin:sql|load", { db }), { value: db });
  await call(b, "plugin:sql|load", { db });
  const done = await call(a, "plugin:sql|batch", {
    db,
    statements: [{ query: "UPDATE business_info SET company_name = ? WHERE id = ?", values: ["Acme", "default"] }],
  });
  assert.deepEqual(done.value.map((r) => r.rowsAffected), [1]);
  assert.deepEqual(await call(b, "plugin:sql|select", { db, query: "SELECT company_name FROM business_info", values: [] }), {
    value: [{ company_name: "Acme" }],
  });
  const refused = await call(b, "plugin:sql|execute", { db, query: "INSERT INTO rag_sources (id, title, description, source_type, source_value) VALUES (?, ?, ?, ?, ?)", values: ["r", "t", "d", "ftp", "x"] });
  assert.match(refused.error, /^error returned from database: \(code: 275\) CHECK constraint failed/);
});
