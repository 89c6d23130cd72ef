/// <reference types="node" />
// A fake host whose SQL plugin is a real SQLite file in a fresh directory, migrated like the program's.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach } from "vitest";
import { FakeHost, type FakeHostOptions } from "../../src/core/host/fake";
import { SqlFake, type SqlFakeOptions } from "../../src/core/host/sqlFake";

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
  const host = { fake, sql, dir };
  open.push(host);
  return host;
}
