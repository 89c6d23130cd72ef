// The one database handle of this page, and the two run-time SQL pieces the stores may build.
import { Database } from "../host";
import { errorText } from "../errorText";

export const DATABASE_URL = "sqlite:Halvora.db";

let handle: Promise<Database> | undefined;

/** The page's database; a failed open caches nothing, so the next call tries again. */
export function getDatabase(): Promise<Database> {
  if (!handle) {
    handle = Database.load(DATABASE_URL).catch((e: unknown) => {
      handle = undefined;
      throw new Error(`Failed to initialize database: ${errorText(e, String(e))}`);
    });
  }
  return handle;
}

/** "?, ?, ?": one placeholder per value. */
export function placeholders(count: number): string {
  return Array.from({ length: count }, () => "?").join(", ");
}

/**
 * "a = ?, b = ?" for the fields of `fields` that belong to `allowed` and are defined, with their values
 * in the same order; column names only ever come from `allowed`.
 */
export function assignments<K extends string>(
  fields: Partial<Record<string, unknown>>,
  allowed: readonly K[],
  encode: (column: K, value: unknown) => unknown = (_c, v) => v,
): { sql: string; values: unknown[] } {
  const parts: string[] = [];
  const values: unknown[] = [];
  for (const column of allowed) {
    if (!Object.prototype.hasOwnProperty.call(fields, column) || fields[column] === undefined) continue;
    parts.push(`${column} = ?`);
    values.push(encode(column, fields[column]));
  }
  return { sql: parts.join(", "), values };
}

/** JSON text of a list of texts read back; anything else reads as an empty list. */
export function parseTextList(text: unknown, onError?: () => void): string[] {
  if (typeof text !== "string") return [];
  try {
    const v = JSON.parse(text);
    if (Array.isArray(v)) return v.map((x) => (typeof x === "string" ? x : String(x)));
  } catch {
    /* reported below */
  }
  onError?.();
  return [];
}
