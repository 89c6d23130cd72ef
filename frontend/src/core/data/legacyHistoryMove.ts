// The one move of the history that older versions kept in local storage. The dashboard starts
// it at start-up, and its call list waits for it before reading: read beside the move, the list
// would open without the calls being moved. The callers of one page share one run.
import { migrateLegacyHistory, type LegacyMigrationResult } from "./conversations";

/** Logs how a move ended, as start-up reports it. */
export function reportLegacyMove(result: Partial<Pick<LegacyMigrationResult, "success" | "migratedCount">> & { error?: unknown }): void {
  // Some conversations failing while others moved is still a success; the store logged the count.
  if (result.success === false) console.error("Migration error:", result.error);
  // eslint-disable-next-line no-console -- a count of moved conversations, nothing of their text
  else if ((result.migratedCount ?? 0) > 0) console.log(`Successfully migrated ${result.migratedCount} conversations to SQLite`);
}

let run: Promise<void> | undefined;

/** This page's move: the first call starts it, every call answers when it has ended; never rejects. */
export function moveLegacyHistory(): Promise<void> {
  run ??= migrateLegacyHistory().then(reportLegacyMove, (e) => console.error("Critical migration failure:", e));
  return run;
}
