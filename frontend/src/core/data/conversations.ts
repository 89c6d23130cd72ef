// The conversation repository: conversations and their messages, saved atomically.
import type { BatchStatement } from "../host";
import { getDatabase, placeholders } from "./db";
import { makeMessageId } from "./ids";
import { shownTitle } from "./sellerMarkers";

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

/** A new conversation's row and its messages as given, for one batch: all or nothing. */
export function insertStatements(c: Pick<Conversation, "id" | "title" | "createdAt" | "updatedAt">, messages: Message[]): BatchStatement[] {
  return [{ query: CONVERSATION_INSERT, values: [c.id, c.title, c.createdAt, c.updatedAt] }, ...messageInserts(c.id, messages)];
}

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
  language: string | null;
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

function conversationFromRow(r: ConversationRow, messages: Message[]): Conversation {
  const c: Conversation = { id: r.id, title: shownTitle(r.title), createdAt: r.created_at, updatedAt: r.updated_at, messages, language: r.language ?? "en" };
  if (r.product_id !== null && r.product_id !== undefined) c.productId = r.product_id;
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

function replaceMessages(conversationId: string, messages: Message[]): BatchStatement[] {
  return [{ query: "DELETE FROM messages WHERE conversation_id = ?", values: [conversationId] }, ...messageInserts(conversationId, messages)];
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
    return conversationFromRow(rows[0], messages.map(messageFromRow));
  } catch (e) {
    console.error(`Failed to get conversation ${id}:`, e);
    return undefined;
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
