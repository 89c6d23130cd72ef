/// <reference types="node" />
// A fake host whose SQL plugin is a real SQLite file in a fresh directory, migrated like the program's.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach } from "vitest";
import { FakeHost, type FakeHostOptions } from "../../src/core/host/fake";
import { SqlFake, type SqlFakeOptions } from "../../src/core/host/sqlFake";
import { DATABASE_URL } from "../../src/core/data/db";

export interface SqlHost {
  fake: FakeHost;
  sql: SqlFake;
  dir: string;
}

const open: SqlHost[] = [];
afterEach(() => {
  for (const h of open.splice(0)) {
    h.sql.closeAll();
    fs.rmSync(h.dir, { recursive: true, force: true });
  }
});

export function installSqlHost(options: FakeHostOptions & Partial<SqlFakeOptions> = {}): SqlHost {
  const dir = options.dir ?? fs.mkdtempSync(path.join(os.tmpdir(), "halvora-sql-"));
  const fake = new FakeHost(options).install();
  const sql = new SqlFake({ dir, migrationsDir: options.migrationsDir, onStatement: options.onStatement }).installInto(fake);
  // The page's database handle outlives a test (it only names the database), so the fresh one is
  // opened here for it; a failed open shows in the page's first query.
  sql.handle("load", { db: DATABASE_URL }).catch(() => undefined);
  const host = { fake, sql, dir };
  open.push(host);
  return host;
}

/**
 * The path and file-system plugins over a real directory: AppData is `root`, writes honour `mode`,
 * and nothing outside `root` is reachable.
 */
export function installFsFake(fake: FakeHost, root: string): void {
  const inside = (p: unknown) => {
    const full = path.resolve(String(p));
    if (full !== root && !full.startsWith(root + path.sep)) throw new Error(`forbidden path: ${String(p)}`);
    return full;
  };
  const mode = (a: Record<string, unknown>) => (a.options as { mode?: number } | undefined)?.mode;
  fake.on("plugin:path|resolve_directory", () => root);
  fake.on("plugin:fs|mkdir", (a) => {
    fs.mkdirSync(inside(a.path), { recursive: Boolean((a.options as { recursive?: boolean })?.recursive), mode: mode(a) ?? 0o777 });
    return null;
  });
  fake.on("plugin:fs|write_file", (a) => {
    fs.writeFileSync(inside(a.path), Buffer.from(String(a.data), "base64"), { mode: mode(a) ?? 0o666 });
    return null;
  });
  fake.on("plugin:fs|read_text_file", (a) => fs.readFileSync(inside(a.path), "utf8"));
  fake.on("plugin:fs|remove", (a) => {
    fs.rmSync(inside(a.path));
    return null;
  });
}
