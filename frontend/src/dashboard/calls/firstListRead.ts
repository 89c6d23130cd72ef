// The call list is the page the dashboard window opens on. Its first read starts with the
// page's script, beside the loading of the page's code, instead of after the first render
// and the start-up calls: the rows are in when the list first renders, so the first frame
// with the page shows them. The first list that loads takes the read; any later one reads
// afresh.
import { listConversationSummaries, type ConversationSummary } from "../../core/data/conversations";
import { CHAT_HISTORY_KEY, CHAT_HISTORY_MIGRATED_KEY } from "../../core/settings/keys";
import type { SettingsStorage } from "../../core/settings/storage";
import { COMPANION_CONVERSATION_ID } from "./transcript";

/** The rows the list reads first; the rest follow when there are this many. */
export const FIRST_PAGE = 50;

export interface EarlyListRead {
  promise: Promise<ConversationSummary[]>;
  /** Set once the read has answered. */
  rows?: ConversationSummary[];
}

let early: EarlyListRead | undefined;

/**
 * Whether calls kept by an older version still wait to move into the database: no early read
 * then, since it could run before the move; the list reads when it mounts.
 */
export function legacyHistoryPending(storage: Pick<SettingsStorage, "getItem">): boolean {
  return storage.getItem(CHAT_HISTORY_MIGRATED_KEY) !== "true" && !!storage.getItem(CHAT_HISTORY_KEY);
}

/** Starts the list's first read, unless one is waiting to be taken; answers the read. */
export function startFirstListRead(read: () => Promise<ConversationSummary[]> = () => listConversationSummaries(FIRST_PAGE)): EarlyListRead {
  if (early) return early;
  const started: EarlyListRead = { promise: read() };
  // Rejections are the taker's to handle (it reads again); none goes unhandled meanwhile.
  started.promise.then(
    (rows) => {
      started.rows = rows;
    },
    () => undefined,
  );
  early = started;
  return started;
}

/** Whether the rows hold no call (the companion's conversation is not one). */
export function holdsNoCall(rows: readonly ConversationSummary[]): boolean {
  return rows.every((c) => c.id === COMPANION_CONVERSATION_ID);
}

/** Hands the early read to its one taker. */
export function takeFirstListRead(): EarlyListRead | undefined {
  const taken = early;
  early = undefined;
  return taken;
}
