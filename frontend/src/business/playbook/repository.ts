// Objection and competitor cards in the tables playbook_objections and playbook_competitors.
import { assignments, getDatabase, parseTextList, placeholders } from "../../core/data/db";
import type { Database } from "../../core/host";

type Db = Pick<Database, "select" | "execute">;

export interface Objection {
  id: string;
  trigger_phrase: string;
  label: string;
  rebuttals: string[];
  is_enabled: boolean;
  product_id: string | null;
  sort_order: number;
  created_at: number;
  updated_at: number;
}

export interface Competitor {
  id: string;
  name: string;
  differentiators: string[];
  stat: string;
  pivot_line: string;
  is_enabled: boolean;
  product_id: string | null;
  sort_order: number;
  created_at: number;
  updated_at: number;
}

export type NewObjection = Pick<Objection, "trigger_phrase" | "label"> & { rebuttals?: string[]; product_id?: string | null };
export type NewCompetitor = Pick<Competitor, "name"> & Partial<Pick<Competitor, "differentiators" | "stat" | "pivot_line" | "product_id">>;
export type ObjectionChanges = Partial<Pick<Objection, "trigger_phrase" | "label" | "rebuttals" | "is_enabled" | "product_id" | "sort_order">>;
export type CompetitorChanges = Partial<Pick<Competitor, "name" | "differentiators" | "stat" | "pivot_line" | "is_enabled" | "product_id" | "sort_order">>;

const textList = (v: unknown) => parseTextList(v);

const num = (v: unknown) => (typeof v === "number" ? v : Number(v) || 0);
const str = (v: unknown) => (typeof v === "string" ? v : v === null || v === undefined ? "" : String(v));

function toObjection(r: Record<string, unknown>): Objection {
  return {
    id: str(r.id),
    trigger_phrase: str(r.trigger_phrase),
    label: str(r.label),
    rebuttals: textList(r.rebuttals),
    is_enabled: num(r.is_enabled) === 1,
    product_id: r.product_id === null || r.product_id === undefined ? null : str(r.product_id),
    sort_order: num(r.sort_order),
    created_at: num(r.created_at),
    updated_at: num(r.updated_at),
  };
}

function toCompetitor(r: Record<string, unknown>): Competitor {
  return {
    id: str(r.id),
    name: str(r.name),
    differentiators: textList(r.differentiators),
    stat: str(r.stat),
    pivot_line: str(r.pivot_line),
    is_enabled: num(r.is_enabled) === 1,
    product_id: r.product_id === null || r.product_id === undefined ? null : str(r.product_id),
    sort_order: num(r.sort_order),
    created_at: num(r.created_at),
    updated_at: num(r.updated_at),
  };
}

export function newCardId(prefix: "obj" | "comp", now: number = Date.now(), random: () => number = Math.random): string {
  let suffix = "";
  while (suffix.length < 5) suffix += Math.floor(random() * 36).toString(36);
  return `${prefix}_${now}_${suffix}`;
}

interface TableSpec<T, C> {
  table: string;
  prefix: "obj" | "comp";
  noun: string;
  Noun: string;
  columns: readonly (keyof C & string)[];
  jsonColumn: string;
  read: (r: Record<string, unknown>) => T;
}

async function logged<R>(message: string, run: () => Promise<R>): Promise<R> {
  try {
    return await run();
  } catch (e) {
    console.error(message, e);
    throw e;
  }
}

function encode(column: string, value: unknown, jsonColumn: string): unknown {
  if (column === jsonColumn) return JSON.stringify(value ?? []);
  if (column === "is_enabled") return value ? 1 : 0;
  if (column === "product_id") return value ?? null;
  return value ?? "";
}

function cardRepository<T extends { id: string }, N extends Record<string, unknown>, C extends Record<string, unknown>>(spec: TableSpec<T, C>, db: () => Promise<Db>) {
  const { table, noun, Noun } = spec;
  const get = (id: string) =>
    logged(`Failed to get ${noun} ${id}:`, async () => {
      if (!id) return undefined;
      const rows = await (await db()).select(`SELECT * FROM ${table} WHERE id = ?`, [id]);
      return rows[0] ? spec.read(rows[0]) : undefined;
    });
  return {
    list: () =>
      logged(`Failed to get all ${noun}s:`, async () => {
        const rows = await (await db()).select(`SELECT * FROM ${table} ORDER BY sort_order ASC, created_at ASC`);
        return rows.map(spec.read);
      }),
    get,
    insert: (fields: N, now = Date.now()) =>
      logged(`Failed to create ${noun}:`, async () => {
        const d = await db();
        const top = await d.select<{ top: number | null }>(`SELECT MAX(sort_order) AS top FROM ${table}`);
        const next = top[0]?.top === null || top[0]?.top === undefined ? 0 : Number(top[0].top) + 1;
        const id = newCardId(spec.prefix, now);
        const cols = spec.columns.filter((c) => c !== "is_enabled" && c !== "sort_order");
        const values = cols.map((c) => encode(c, fields[c], spec.jsonColumn));
        await d.execute(
          `INSERT INTO ${table} (id, ${cols.join(", ")}, is_enabled, sort_order) VALUES (?, ${placeholders(cols.length)}, 1, ?)`,
          [id, ...values, next],
        );
        const made = await get(id);
        if (!made) throw new Error(`Failed to retrieve ${noun} after creation`);
        return made;
      }),
    update: (id: string, changes: C) =>
      logged(`Failed to update ${noun} ${id}:`, async () => {
        if (!id) throw new Error(`${Noun} id is required`);
        const set = assignments(changes, spec.columns, (c, v) => encode(c, v, spec.jsonColumn));
        if (set.values.length === 0) {
          const found = await get(id);
          if (!found) throw new Error(`${Noun} not found: ${id}`);
          return found;
        }
        const d = await db();
        const result = await d.execute(`UPDATE ${table} SET ${set.sql} WHERE id = ?`, [...set.values, id]);
        if (result.rowsAffected === 0) throw new Error(`${Noun} not found: ${id}`);
        const after = await get(id);
        if (!after) throw new Error(`Failed to retrieve ${noun} after update`);
        return after;
      }),
    setEnabled: (id: string, enabled: boolean) =>
      logged(`Failed to toggle ${noun} ${id}:`, async () => {
        await (await db()).execute(`UPDATE ${table} SET is_enabled = ? WHERE id = ?`, [enabled ? 1 : 0, id]);
      }),
    remove: (id: string) =>
      logged(`Failed to delete ${noun} ${id}:`, async () => {
        if (!id) return false;
        const r = await (await db()).execute(`DELETE FROM ${table} WHERE id = ?`, [id]);
        return r.rowsAffected > 0;
      }),
  };
}

const OBJECTION_COLUMNS = ["trigger_phrase", "label", "rebuttals", "is_enabled", "product_id", "sort_order"] as const;
const COMPETITOR_COLUMNS = ["name", "differentiators", "stat", "pivot_line", "is_enabled", "product_id", "sort_order"] as const;

export function playbookRepository(db: () => Promise<Db> = getDatabase) {
  const objections = cardRepository<Objection, NewObjection, ObjectionChanges>(
    { table: "playbook_objections", prefix: "obj", noun: "objection", Noun: "Objection", columns: OBJECTION_COLUMNS, jsonColumn: "rebuttals", read: toObjection },
    db,
  );
  const competitors = cardRepository<Competitor, NewCompetitor, CompetitorChanges>(
    { table: "playbook_competitors", prefix: "comp", noun: "competitor", Noun: "Competitor", columns: COMPETITOR_COLUMNS, jsonColumn: "differentiators", read: toCompetitor },
    db,
  );
  return {
    listObjections: objections.list,
    getObjection: objections.get,
    insertObjection: objections.insert,
    updateObjection: objections.update,
    setObjectionEnabled: objections.setEnabled,
    deleteObjection: objections.remove,
    listCompetitors: competitors.list,
    getCompetitor: competitors.get,
    insertCompetitor: competitors.insert,
    updateCompetitor: competitors.update,
    setCompetitorEnabled: competitors.setEnabled,
    deleteCompetitor: competitors.remove,
  };
}

export type PlaybookRepository = ReturnType<typeof playbookRepository>;
