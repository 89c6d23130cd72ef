// The conversation store: conversations and their messages, saved atomically.
import type { BatchStatement } from "../host";
import { browserStorage, type SettingsStorage } from "../settings/storage";
import { errorText } from "../errorText";
import { getDatabase, placeholders } from "./db";
import { makeMessageId } from "./ids";
import { shownTitle, stripMarkers } from "./sellerMarkers";

export type MessageRole = "user" | "assistant" | "system";

export interface AttachedFile {
  id: string;
  name: string;
  type: string;
  /** The picture's base64, or for a screenshot the reference of the back end's copy. */
  base64: string;
  size: number;
}

export interface Message {
  id: string;
  role: MessageRole;
  content: string;
  timestamp: number;
  attachedFiles?: AttachedFile[];
}

export interface Conversation {
  id: string;
  title: string;
  messages: Message[];
  createdAt: number;
  updatedAt: number;
  productId?: string;
  language?: string;
}

const ROLES = new Set(["user", "assistant", "system"]);
const MESSAGE_COLUMNS = "id, conversation_id, role, content, timestamp, attached_files";
// Rows per multi-row insert: well under SQLite's parameter limit.
const ROWS_PER_INSERT = 100;

const isText = (v: unknown): v is string => typeof v === "string" && v.length > 0;

export function validateConversation(c: unknown): c is Conversation {
  const r = c as Partial<Conversation> | null;
  if (!r || !isText(r.id)) {
    console.error("Invalid conversation: missing or invalid id");
    return false;
  }
  if (!isText(r.title)) {
    console.error("Invalid conversation: missing or invalid title");
    return false;
  }
  if (!Array.isArray(r.messages)) {
    console.error("Invalid conversation: messages is not an array");
    return false;
  }
  return true;
}

export function validateMessage(m: unknown): m is Message {
  const r = m as Partial<Message> | null;
  if (!r || !isText(r.id)) {
    console.error("Invalid message: missing or invalid id");
    return false;
  }
  if (typeof r.role !== "string" || !ROLES.has(r.role)) {
    console.error("Invalid message: missing or invalid role");
    return false;
  }
  if (typeof r.content !== "string") {
    console.error("Invalid message: content must be a string");
    return false;
  }
  if (typeof r.timestamp !== "number" || !Number.isFinite(r.timestamp) || r.timestamp < 0) {
    console.error("Invalid message: invalid timestamp");
    return false;
  }
  return true;
}

/** A new chat's title from its first question: trimmed, without the seller's marker. */
export function makeTitle(text: string): string {
  return shownTitle(text.trim());
}

/**
 * The valid messages in ascending time (the caller's order among equal times), so the schema's
 * trigger leaves the conversation's last-change time at its newest message. An id that repeats
 * within the record gets a fresh one instead of failing the whole save.
 */
function messagesToWrite(messages: unknown[], warning: string): Message[] {
  const seen = new Set<string>();
  const valid: Message[] = [];
  for (const m of messages) {
    if (!validateMessage(m)) {
      console.warn(warning, m);
      continue;
    }
    const id = seen.has(m.id) ? makeMessageId(m.role, m.timestamp) : m.id;
    seen.add(id);
    valid.push(id === m.id ? m : { ...m, id });
  }
  return valid
    .map((m, i) => ({ m, i }))
    .sort((a, b) => a.m.timestamp - b.m.timestamp || a.i - b.i)
    .map(({ m }) => m);
}

function attachedFilesText(m: Message): string | null {
  return Array.isArray(m.attachedFiles) && m.attachedFiles.length > 0 ? JSON.stringify(m.attachedFiles) : null;
}

function messageInserts(conversationId: string, messages: Message[]): BatchStatement[] {
  const out: BatchStatement[] = [];
  for (let start = 0; start < messages.length; start += ROWS_PER_INSERT) {
    const chunk = messages.slice(start, start + ROWS_PER_INSERT);
    out.push({
      query: `INSERT INTO messages (${MESSAGE_COLUMNS}) VALUES ${chunk.map(() => `(${placeholders(6)})`).join(", ")}`,
      values: chunk.flatMap((m) => [m.id, conversationId, m.role, m.content, Math.trunc(m.timestamp), attachedFilesText(m)]),
    });
  }
  return out;
}

// Product and language are chosen only when a call is created; a chat's first save leaves them to
// the column defaults (no product, "en").
const CONVERSATION_CREATE = "INSERT INTO conversations (id, title, created_at, updated_at, product_id, language) VALUES (?, ?, ?, ?, ?, ?)";
const CONVERSATION_INSERT = "INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, ?, ?)";

function conversationRow(conversation: Conversation, now: number): BatchStatement["values"] {
  return [conversation.id, conversation.title, timeOr(now, conversation.createdAt), timeOr(now, conversation.updatedAt)];
}

function timeOr(now: number, t: number | undefined): number {
  return typeof t === "number" && t > 0 ? Math.trunc(t) : now;
}

interface ConversationRow {
  id: string;
  title: string;
  created_at: number;
  updated_at: number;
  product_id: string | null;
  language?: string | null;
}

interface MessageRow {
  id: string;
  conversation_id: string;
  role: MessageRole;
  content: string;
  timestamp: number;
  attached_files: string | null;
}

function messageFromRow(r: MessageRow): Message {
  const m: Message = { id: r.id, role: r.role, content: r.content, timestamp: r.timestamp };
  if (r.attached_files) {
    try {
      const files = JSON.parse(r.attached_files);
      if (Array.isArray(files)) m.attachedFiles = files as AttachedFile[];
    } catch (e) {
      console.error("Failed to parse JSON:", e);
    }
  }
  return m;
}

function conversationFromRow(r: ConversationRow, messages: Message[], withLanguage: boolean): Conversation {
  const c: Conversation = { id: r.id, title: shownTitle(r.title), createdAt: r.created_at, updatedAt: r.updated_at, messages };
  if (r.product_id !== null && r.product_id !== undefined) c.productId = r.product_id;
  if (withLanguage) c.language = r.language ?? "en";
  return c;
}

export async function createConversation(
  id: string,
  title: string,
  initialPrompt?: string,
  productId?: string,
  language = "en",
): Promise<Conversation> {
  if (!validateConversation({ id, title, messages: [] })) throw new Error("Invalid conversation data");
  const db = await getDatabase();
  const now = Date.now();
  const messages: Message[] = initialPrompt ? [{ id: makeMessageId("user", now), role: "user", content: initialPrompt, timestamp: now }] : [];
  try {
    await db.batch([
      {
        query: CONVERSATION_CREATE,
        values: [id, title, now, now, productId ?? null, language],
      },
      ...messageInserts(id, messages),
    ]);
  } catch (e) {
    console.error("Failed to create empty conversation:", e);
    throw e;
  }
  const c: Conversation = { id, title, messages, createdAt: now, updatedAt: now, language };
  if (productId) c.productId = productId;
  return c;
}

/** Inserts a new conversation with its messages, all or nothing. */
export async function insertConversation(conversation: Conversation): Promise<Conversation> {
  if (!validateConversation(conversation)) throw new Error("Invalid conversation data");
  const db = await getDatabase();
  const now = Date.now();
  const messages = messagesToWrite(conversation.messages, "Skipping invalid message in conversation creation");
  try {
    await db.batch([
      {
        query: CONVERSATION_INSERT,
        values: conversationRow(conversation, now),
      },
      ...messageInserts(conversation.id, messages),
    ]);
  } catch (e) {
    console.error("Failed to create conversation:", e);
    throw e;
  }
  return conversation;
}

function replaceMessages(conversationId: string, messages: Message[]): BatchStatement[] {
  return [{ query: "DELETE FROM messages WHERE conversation_id = ?", values: [conversationId] }, ...messageInserts(conversationId, messages)];
}

/** Sets the title and last-change time and replaces the messages, all in one transaction. */
export async function updateConversation(conversation: Conversation): Promise<Conversation> {
  if (!validateConversation(conversation)) throw new Error("Invalid conversation data");
  const db = await getDatabase();
  const messages = messagesToWrite(conversation.messages, "Skipping invalid message in conversation update");
  try {
    const [updated] = await db.batch([
      { query: "UPDATE conversations SET title = ?, updated_at = ? WHERE id = ?", values: [conversation.title, Math.trunc(conversation.updatedAt || Date.now()), conversation.id] },
      // Nothing below touches a row that is not there; the answer of the first statement decides.
      ...replaceMessages(conversation.id, messages),
    ]).catch(async (e: unknown) => {
      // Messages of a missing conversation fail their foreign key: report that as not found.
      if ((await db.select("SELECT 1 FROM conversations WHERE id = ?", [conversation.id])).length === 0) throw new Error("Conversation not found");
      throw e;
    });
    if (updated.rowsAffected === 0) throw new Error("Conversation not found");
  } catch (e) {
    console.error("Failed to update conversation:", e);
    throw e;
  }
  return conversation;
}

/**
 * Inserts or updates, in one transaction: an existing conversation gets its title and last-change
 * time (its product and language stay); its messages are replaced either way.
 */
export async function saveConversation(conversation: Conversation): Promise<Conversation> {
  if (!validateConversation(conversation)) throw new Error("Invalid conversation data");
  const db = await getDatabase();
  const now = Date.now();
  const messages = messagesToWrite(conversation.messages, "Skipping invalid message in conversation update");
  try {
    await db.batch([
      {
        query: CONVERSATION_INSERT + " ON CONFLICT(id) DO UPDATE SET title = excluded.title, updated_at = excluded.updated_at",
        values: conversationRow(conversation, now),
      },
      ...replaceMessages(conversation.id, messages),
    ]);
  } catch (e) {
    console.error("Failed to save conversation:", e);
    throw e;
  }
  return conversation;
}

export async function getConversation(id: string): Promise<Conversation | undefined> {
  if (!isText(id)) {
    console.error("Invalid conversation id");
    return undefined;
  }
  const db = await getDatabase();
  try {
    const rows = await db.select<ConversationRow>(
      "SELECT id, title, created_at, updated_at, product_id, language FROM conversations WHERE id = ?",
      [id],
    );
    if (rows.length === 0) return undefined;
    const messages = await db.select<MessageRow>(
      `SELECT ${MESSAGE_COLUMNS} FROM messages WHERE conversation_id = ? ORDER BY timestamp ASC, rowid ASC`,
      [id],
    );
    return conversationFromRow(rows[0], messages.map(messageFromRow), true);
  } catch (e) {
    console.error(`Failed to get conversation ${id}:`, e);
    return undefined;
  }
}

/** Every conversation, most recently changed first, each with its messages oldest first: two queries. */
export async function listConversations(): Promise<Conversation[]> {
  const db = await getDatabase();
  try {
    const rows = await db.select<ConversationRow>(
      "SELECT id, title, created_at, updated_at, product_id FROM conversations ORDER BY updated_at DESC",
    );
    if (rows.length === 0) return [];
    // Every message belongs to a conversation, so reading them all is reading those of the list.
    const messageRows = await db.select<MessageRow>(
      `SELECT ${MESSAGE_COLUMNS} FROM messages ORDER BY conversation_id, timestamp ASC, rowid ASC`,
    );
    const byConversation = new Map<string, Message[]>();
    for (const r of rows) byConversation.set(r.id, []);
    for (const m of messageRows) byConversation.get(m.conversation_id)?.push(messageFromRow(m));
    return rows.map((r) => conversationFromRow(r, byConversation.get(r.id) ?? [], false));
  } catch (e) {
    console.error("Failed to get all conversations:", e);
    throw e;
  }
}

/** What the call list shows of a conversation: no message texts, no creation time or product. */
export interface ConversationSummary {
  id: string;
  title: string;
  updatedAt: number;
  messageCount: number;
}

/**
 * The summaries' query, newest first; `LIMIT ?` follows when the caller asks for the newest few. The
 * count is the one the message triggers keep, and the order is the index's own. Only the columns the
 * list shows: every column more is text to write, cross to the page and parse, ten thousand times.
 */
export const SUMMARY_QUERY = "SELECT id, title, updated_at, message_count FROM conversations ORDER BY updated_at DESC, id";

export type SummaryRow = [id: string, title: string, updatedAt: number, messageCount: number];

/** The rows come as arrays (half the text of named rows to cross and parse). */
export function summariesFromRows(rows: SummaryRow[]): ConversationSummary[] {
  const out = new Array<ConversationSummary>(rows.length);
  for (let i = 0; i < rows.length; i++) {
    // Indexed, not destructured: destructuring walks an iterator per row before the code is hot.
    const r = rows[i];
    out[i] = { id: r[0], title: shownTitle(r[1]), updatedAt: r[2], messageCount: r[3] };
  }
  return out;
}

/**
 * The conversations (the newest `limit` of them when given) with the number of their messages, most
 * recently changed first: one query, no message texts.
 */
export async function listConversationSummaries(limit?: number): Promise<ConversationSummary[]> {
  const db = await getDatabase();
  try {
    const rows = await db.selectArrays<SummaryRow>(
      SUMMARY_QUERY + (limit === undefined ? "" : " LIMIT ?"),
      limit === undefined ? [] : [Math.max(0, Math.trunc(limit))],
    );
    return summariesFromRows(rows);
  } catch (e) {
    console.error("Failed to get all conversations:", e);
    throw e;
  }
}

export async function deleteConversation(id: string): Promise<boolean> {
  if (!isText(id)) {
    console.error("Invalid conversation id");
    return false;
  }
  const db = await getDatabase();
  try {
    const r = await db.execute("DELETE FROM conversations WHERE id = ?", [id]);
    return r.rowsAffected > 0;
  } catch (e) {
    console.error(`Failed to delete conversation ${id}:`, e);
    throw e;
  }
}

export async function deleteAllConversations(): Promise<void> {
  const db = await getDatabase();
  try {
    await db.batch([{ query: "DELETE FROM messages" }, { query: "DELETE FROM conversations" }]);
  } catch (e) {
    console.error("Failed to delete all conversations:", e);
    throw e;
  }
}

// --- one-time move of the local-storage history ---

export const LEGACY_HISTORY_KEY = "chat_history";
export const LEGACY_MIGRATED_KEY = "chat_history_migrated_to_sqlite";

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

export async function migrateLegacyHistory(storage: Pick<SettingsStorage, "getItem" | "setItem" | "removeItem"> = browserStorage): Promise<LegacyMigrationResult> {
  const mark = () => storage.setItem(LEGACY_MIGRATED_KEY, "true");
  if (storage.getItem(LEGACY_MIGRATED_KEY) === "true") return { success: true, migratedCount: 0 };
  try {
    const text = storage.getItem(LEGACY_HISTORY_KEY);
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
        await db.batch([
          { query: CONVERSATION_INSERT, values: [id, String(c.title), legacyTime(c.createdAt, now), legacyTime(c.updatedAt, now)] },
          ...messageInserts(id, messages),
        ]);
        migrated++;
      } catch (e) {
        console.error(`Failed to migrate conversation ${id}:`, e);
        failed++;
      }
    }
    mark();
    if (failed === 0) storage.removeItem(LEGACY_HISTORY_KEY);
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

// --- Markdown export ---

const ROLE_LABEL: Record<string, string> = { user: "USER", assistant: "ASSISTANT", system: "SYSTEM" };

export function conversationToMarkdown(c: Conversation, formatTime: (ms: number) => string = (ms) => new Date(ms).toLocaleString()): string {
  const lines = [
    `# ${shownTitle(c.title)}`,
    "",
    `**Created:** ${formatTime(c.createdAt)}`,
    `**Updated:** ${formatTime(c.updatedAt)}`,
    `**Messages:** ${c.messages.length}`,
    "",
    "---",
    "",
  ];
  c.messages.forEach((m, i) => {
    if (i > 0) lines.push("");
    lines.push(`## ${ROLE_LABEL[m.role] ?? m.role.toUpperCase()}: ${stripMarkers(m.content)}`);
  });
  return lines.map((l) => `${l}\n`).join("");
}

/** One "_" per character that is not an ASCII letter or digit (by code point: an emoji is one character). */
export function conversationFileName(title: string): string {
  return `${shownTitle(title).replace(/[^A-Za-z0-9]/gu, "_").toLowerCase().slice(0, 16)}.md`;
}
