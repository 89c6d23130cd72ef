// The pages' handle on the local database; one per window, opened on first use.
import { Database } from "../core/host";

export const DATABASE_URL = "sqlite:Halvora.db";

export interface Db {
  select<T = Record<string, unknown>>(query: string, values?: unknown[]): Promise<T[]>;
  execute(query: string, values?: unknown[]): Promise<{ rowsAffected: number; lastInsertId: number }>;
}

let handle: Promise<Db> | undefined;

export function getDatabase(): Promise<Db> {
  if (!handle) {
    handle = Database.load(DATABASE_URL);
    handle.catch(() => (handle = undefined));
  }
  return handle;
}
