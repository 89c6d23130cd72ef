/// <reference types="node" />
// The SQL plugin for tests (Node only): real SQLite files, migrated with the same
// config/migrations files the program embeds, answering plugin:sql|* like the shell does.
import fs from "node:fs";
import path from "node:path";
import BetterSqlite3 from "better-sqlite3";
import type { FakeHost } from "./fake";

type Db = BetterSqlite3.Database;

export interface SqlStatement {
  query: string;
  values?: unknown[];
}

/** What a test sees of each statement before it runs; throwing from the hook fails that statement. */
export interface SqlStatementSeen {
  command: "select" | "execute" | "batch";
  query: string;
  values: unknown[];
  /** Position within a batch; 0 otherwise. */
  index: number;
}

export interface SqlFakeOptions {
  /** Directory of the database files ("sqlite:NAME" is DIR/NAME). */
  dir: string;
  /** Defaults to the repository's config/migrations, found from the working directory up. */
  migrationsDir?: string;
  onStatement?: (s: SqlStatementSeen) => void;
}

const LEDGER = "_halvora_migrations";

// Extended result codes of the errors tests meet; the shell reports the number.
const CODES: Record<string, number> = {
  SQLITE_ERROR: 1,
  SQLITE_BUSY: 5,
  SQLITE_CONSTRAINT: 19,
  SQLITE_MISMATCH: 20,
  SQLITE_RANGE: 25,
  SQLITE_CONSTRAINT_CHECK: 275,
  SQLITE_CONSTRAINT_FOREIGNKEY: 787,
  SQLITE_CONSTRAINT_NOTNULL: 1299,
  SQLITE_CONSTRAINT_PRIMARYKEY: 1555,
  SQLITE_CONSTRAINT_TRIGGER: 1811,
  SQLITE_CONSTRAINT_UNIQUE: 2067,
};

export function findMigrationsDir(from = process.cwd()): string {
  for (let dir = path.resolve(from); ; dir = path.dirname(dir)) {
    const candidate = path.join(dir, "config", "migrations");
    if (fs.existsSync(candidate)) return candidate;
    if (path.dirname(dir) === dir) throw new Error(`config/migrations not found above ${from}`);
  }
}

interface Migration {
  version: number;
  description: string;
  sql: string;
}

function readMigrations(dir: string): Migration[] {
  return fs
    .readdirSync(dir)
    .filter((f) => f.endsWith(".sql"))
    .sort()
    .map((f) => {
      const m = /^(\d+)_([a-z0-9_]+)\.sql$/.exec(f);
      if (!m) throw new Error(`migration file name must be NNNN_description.sql: ${f}`);
      return { version: Number(m[1]), description: m[2], sql: fs.readFileSync(path.join(dir, f), "utf8") };
    });
}

function migrate(db: Db, migrations: Migration[]): void {
  db.exec(`CREATE TABLE IF NOT EXISTS ${LEDGER} (version INTEGER PRIMARY KEY, description TEXT NOT NULL, applied_at INTEGER NOT NULL)`);
  const applied = new Set(db.prepare(`SELECT version FROM ${LEDGER}`).pluck().all() as number[]);
  for (const m of migrations) {
    if (applied.has(m.version)) continue;
    db.transaction(() => {
      db.exec(m.sql);
      db.prepare(`INSERT INTO ${LEDGER} (version, description, applied_at) VALUES (?, ?, ?)`).run(m.version, m.description, Date.now());
    }).immediate();
  }
}

function dbError(e: unknown): Error {
  if (e instanceof BetterSqlite3.SqliteError) {
    const code = CODES[e.code] ?? CODES[e.code.replace(/_[A-Z]+$/, "")] ?? 1;
    return new Error(`error returned from database: (code: ${code}) ${e.message}`);
  }
  if (e instanceof RangeError && /parameter|bind/i.test(e.message)) return new Error(`the query parameters do not match the values: ${e.message}`);
  if (e instanceof Error && /more than one statement/.test(e.message)) return new Error("the query holds more than one statement");
  return e instanceof Error ? e : new Error(String(e));
}

// Values as the shell binds them after their trip through JSON.
function bindable(v: unknown): unknown {
  if (v === null || v === undefined) return null;
  if (typeof v === "boolean") return v ? 1 : 0;
  if (typeof v === "number") return Number.isInteger(v) ? BigInt(v) : v;
  if (typeof v === "string") return v;
  return JSON.stringify(v);
}

function valueOut(v: unknown): unknown {
  if (typeof v === "bigint") return Number(v);
  if (v instanceof Uint8Array) return [...v];
  return v;
}

function rowOut(row: Record<string, unknown>): Record<string, unknown> {
  for (const [k, v] of Object.entries(row)) row[k] = valueOut(v);
  return row;
}

export class SqlFake {
  private readonly dbs = new Map<string, Db>();
  private readonly migrations: Migration[];

  constructor(private readonly options: SqlFakeOptions) {
    this.migrations = readMigrations(options.migrationsDir ?? findMigrationsDir());
  }

  /** The file behind a database URL, for tests that look at it directly. */
  fileOf(url: string): string {
    return path.join(this.options.dir, this.nameOf(url));
  }

  /** Plugs the four commands and `batch` into a fake host. */
  installInto(fake: FakeHost): this {
    for (const cmd of ["load", "select", "execute", "close", "batch"] as const)
      fake.on(`plugin:sql|${cmd}`, (args) => this.handle(cmd, args));
    return this;
  }

  /** Answers one plugin:sql command; rejects with the shell's error texts. */
  async handle(cmd: string, rawArgs: Record<string, unknown>): Promise<unknown> {
    const args = JSON.parse(JSON.stringify(rawArgs ?? {})) as Record<string, unknown>;
    switch (cmd) {
      case "load":
        return this.load(String(args.db ?? ""));
      case "close": {
        const url = args.db === undefined || args.db === null ? undefined : String(args.db);
        for (const [k, db] of [...this.dbs]) {
          if (url === undefined || k === url) {
            db.close();
            this.dbs.delete(k);
          }
        }
        return true;
      }
      case "select":
        return this.run("select", this.loaded(args.db), String(args.query ?? ""), (args.values as unknown[]) ?? [], 0, args.arrays === true);
      case "execute":
        return this.run("execute", this.loaded(args.db), String(args.query ?? ""), (args.values as unknown[]) ?? [], 0);
      case "batch": {
        const db = this.loaded(args.db);
        if (!Array.isArray(args.statements)) throw new Error("invalid args `statements` for command `batch`: expected a list");
        const list = args.statements as SqlStatement[];
        try {
          return db
            .transaction(() => list.map((s, i) => this.run("batch", db, String(s?.query ?? ""), s?.values ?? [], i)))
            .immediate();
        } catch (e) {
          throw dbError(e);
        }
      }
      default:
        throw new Error(`Command plugin:sql|${cmd} is not available`);
    }
  }

  closeAll(): void {
    void this.handle("close", {});
  }

  private nameOf(url: string): string {
    const name = url.startsWith("sqlite:") ? url.slice("sqlite:".length) : "";
    if (!name || name === "." || name === ".." || /[/\\]/.test(name))
      throw new Error(`database url must be sqlite:NAME with a plain file name: ${url}`);
    return name;
  }

  private load(url: string): string {
    if (this.dbs.has(url)) return url;
    const file = this.fileOf(url);
    fs.mkdirSync(this.options.dir, { recursive: true });
    const db = new BetterSqlite3(file);
    try {
      db.pragma("foreign_keys = ON");
      db.defaultSafeIntegers(false);
      migrate(db, this.migrations);
    } catch (e) {
      db.close();
      throw dbError(e);
    }
    this.dbs.set(url, db);
    return url;
  }

  private loaded(db: unknown): Db {
    const url = String(db ?? "");
    const found = this.dbs.get(url);
    if (!found) throw new Error(`database ${url} is not loaded`);
    return found;
  }

  private run(command: SqlStatementSeen["command"], db: Db, query: string, values: unknown[], index: number, arrays = false) {
    if (!Array.isArray(values)) throw new Error("invalid args `values`: expected a list");
    try {
      this.options.onStatement?.({ command, query, values, index });
      const stmt = db.prepare(query);
      const bound = values.map(bindable);
      if (command === "select") {
        if (!stmt.reader) {
          stmt.run(...bound);
          return [];
        }
        if (arrays) return (stmt.raw(true).all(...bound) as unknown[][]).map((r) => r.map(valueOut));
        return (stmt.all(...bound) as Record<string, unknown>[]).map(rowOut);
      }
      const before = db.prepare("SELECT total_changes()").pluck().get() as number;
      const info = stmt.reader ? (stmt.all(...bound), null) : stmt.run(...bound);
      const after = db.prepare("SELECT total_changes()").pluck().get() as number;
      const lastInsertId = Number(info ? info.lastInsertRowid : (db.prepare("SELECT last_insert_rowid()").pluck().get() as number));
      return { rowsAffected: after !== before ? Number(info?.changes ?? db.prepare("SELECT changes()").pluck().get()) : 0, lastInsertId };
    } catch (e) {
      throw dbError(e);
    }
  }
}

/** A SQL fake over files in `dir`, plugged into `fake`. */
export function installSqlFake(fake: FakeHost, options: SqlFakeOptions): SqlFake {
  return new SqlFake(options).installInto(fake);
}
