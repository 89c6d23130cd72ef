// The one move of the history that older versions kept in local storage. The dashboard starts
// it at start-up, and its call list waits for it before reading: read beside the move, the list
// would open without the calls being moved. The callers of one page share one run, and the pages
// take turns: the bar's page can start while the dashboard's move is under way.
import { errorText } from "../errorText";
import { CHAT_HISTORY_KEY, CHAT_HISTORY_MIGRATED_KEY } from "../settings/keys";
import { browserStorage, type SettingsStorage } from "../settings/storage";
import { getConversation, insertStatements, type Message } from "./conversations";
import { getDatabase } from "./db";

export interface LegacyMigrationResult {
  success: boolean;
  migratedCount: number;
  error?: string;
}

interface LegacyConversation {
  id?: unknown;
  title?: unknown;
  createdAt?: unknown;
  updatedAt?: unknown;
  messages?: unknown;
}

/**
 * A time of the old history: older versions wrote some as numeric text, which keeps its value;
 * 0, a missing or an unreadable time becomes now, as for a new conversation.
 */
function legacyTime(value: unknown, now: number): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? Math.trunc(n) : now;
}

const MOVE_LOCK = "halvora-legacy-history-move";
let inThisPage: Promise<unknown> = Promise.resolve();

/**
 * Runs `move` once no other move runs, in this page or another of the program's (the pages share
 * their origin's locks; a page that goes away lets go of its own). Without the locks, the moves
 * of this page still run one at a time.
 */
async function oneMoveAtATime<T>(move: () => Promise<T>): Promise<T> {
  if (typeof navigator !== "undefined" && navigator.locks) return await navigator.locks.request(MOVE_LOCK, move);
  const run = inThisPage.then(move, move);
  inThisPage = run.catch(() => {});
  return run;
}

/**
 * Moves the old history into the database once, then marks it moved; the old copy goes only when
 * every conversation came over. One already in the database is left as it is. A move asked for
 * while another runs waits for it, and then finds the history moved.
 */
export function migrateLegacyHistory(storage: Pick<SettingsStorage, "getItem" | "setItem" | "removeItem"> = browserStorage): Promise<LegacyMigrationResult> {
  return oneMoveAtATime(() => moveOnce(storage));
}

async function moveOnce(storage: Pick<SettingsStorage, "getItem" | "setItem" | "removeItem">): Promise<LegacyMigrationResult> {
  const mark = () => storage.setItem(CHAT_HISTORY_MIGRATED_KEY, "true");
  if (storage.getItem(CHAT_HISTORY_MIGRATED_KEY) === "true") return { success: true, migratedCount: 0 };
  try {
    const text = storage.getItem(CHAT_HISTORY_KEY);
    if (!text) {
      mark();
      return { success: true, migratedCount: 0 };
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch (e) {
      console.error("Failed to parse localStorage chat history:", e);
      mark();
      return { success: false, migratedCount: 0, error: "Failed to parse localStorage data" };
    }
    const list: LegacyConversation[] = Array.isArray(parsed) ? parsed : [];
    if (list.length === 0) {
      mark();
      return { success: true, migratedCount: 0 };
    }
    const db = await getDatabase();
    let migrated = 0;
    let failed = 0;
    for (const c of list) {
      if (!c || !c.id || !c.title) {
        console.warn("Skipping invalid conversation:", c);
        failed++;
        continue;
      }
      const id = String(c.id);
      try {
        if (await getConversation(id)) {
          // eslint-disable-next-line no-console -- the move's progress: ids and counts, no text
          console.log(`Conversation ${id} already exists, skipping`);
          continue;
        }
        const now = Date.now();
        const messages: Message[] = [];
        for (const m of Array.isArray(c.messages) ? (c.messages as Partial<Message>[]) : []) {
          if (!m || !m.id || !m.role || typeof m.content !== "string") {
            console.warn(`Skipping invalid message in conversation ${id}:`, m);
            continue;
          }
          messages.push({ ...m, id: String(m.id), role: m.role, content: m.content, timestamp: legacyTime(m.timestamp, now) });
        }
        // One transaction: a conversation that fails leaves nothing behind.
        await db.batch(insertStatements({ id, title: String(c.title), createdAt: legacyTime(c.createdAt, now), updatedAt: legacyTime(c.updatedAt, now) }, messages));
        migrated++;
      } catch (e) {
        console.error(`Failed to migrate conversation ${id}:`, e);
        failed++;
      }
    }
    mark();
    if (failed === 0) storage.removeItem(CHAT_HISTORY_KEY);
    /* eslint-disable no-console -- the move's progress: counts, no text */
    if (failed > 0) console.log(`Migrated ${migrated}/${list.length} conversations (${failed} failed)`);
    else console.log(`Successfully migrated ${migrated} conversations`);
    /* eslint-enable no-console */
    return {
      success: migrated > 0 || failed === 0,
      migratedCount: migrated,
      ...(failed > 0 ? { error: `${failed} conversations failed to migrate` } : {}),
    };
  } catch (e) {
    console.error("Migration failed:", e);
    mark();
    return { success: false, migratedCount: 0, error: errorText(e, String(e)) };
  }
}

/** Logs how a move ended, as start-up reports it. */
export function reportLegacyMove(result: Partial<Pick<LegacyMigrationResult, "success" | "migratedCount">> & { error?: unknown }): void {
  // Some conversations failing while others moved is still a success; the move logged the count.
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
