// The memory store and its keyword search.
import { getDatabase, parseTextList } from "./db";
import { makeRecordId } from "./ids";

export interface Memory {
  id: string;
  content: string;
  source_conversation_id: string;
  tags: string[];
  importance: number;
  created_at: number;
}

export interface NewMemory {
  content: string;
  source_conversation_id: string;
  tags: string[];
  importance: number;
}

export const MEMORY_CONTENT_LIMIT = 200;
export const MEMORY_SEARCH_LIMIT = 5;
const MAX_KEYWORDS = 6;

const STOP_WORDS = new Set(
  (
    "a an the is are was were be been have has had do does did will would can could should may might shall must " +
    "and or but in on at to for of with by from about what how when where who why which that this these those " +
    "i you we they it me him her us them my your our their its tell please"
  ).split(" "),
);

interface MemoryRow {
  id: string;
  content: string;
  source_conversation_id: string;
  tags: string;
  importance: number;
  created_at: number;
}

const COLUMNS = "m.id, m.content, m.source_conversation_id, m.tags, m.importance, m.created_at";
const ORDER = "ORDER BY m.importance DESC, m.created_at DESC, m.rowid DESC";

function fromRow(r: MemoryRow): Memory {
  return { ...r, tags: parseTextList(r.tags) };
}

/** The source that callers name while their conversation has no id yet; it tells no conversation apart. */
export const UNSAVED_CONVERSATION_ID = "temp";

/**
 * Stores a fact; the same content from the same conversation is kept once (the stored one is answered).
 * Facts of unsaved conversations all share one source name, so they are never merged.
 */
export async function insertMemory(memory: NewMemory): Promise<Memory> {
  const db = await getDatabase();
  const id = makeRecordId("mem");
  const content = memory.content.slice(0, MEMORY_CONTENT_LIMIT);
  const source = memory.source_conversation_id;
  const merge = source !== UNSAVED_CONVERSATION_ID ? 1 : 0;
  await db.execute(
    "INSERT INTO memories (id, content, source_conversation_id, tags, importance) " +
      "SELECT ?, ?, ?, ?, ? WHERE NOT (? AND EXISTS (SELECT 1 FROM memories WHERE source_conversation_id = ? AND content = ?))",
    [id, content, source, JSON.stringify(memory.tags), memory.importance, merge, source, content],
  );
  const rows = await db.select<MemoryRow>(
    `SELECT ${COLUMNS} FROM memories m WHERE m.id = ? OR (? AND m.source_conversation_id = ? AND m.content = ?) ORDER BY m.id = ? DESC, m.rowid LIMIT 1`,
    [id, merge, source, content, id],
  );
  if (rows.length === 0) throw new Error("Failed to retrieve memory after creation");
  return fromRow(rows[0]);
}

/** The keywords of a text: letters of any script and digits, no stop words, no repeats, at most six. */
export function memoryKeywords(text: string): string[] {
  const words = text
    .toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}\s]/gu, " ")
    .split(/\s+/)
    .filter((w) => [...w].length > 2 && !STOP_WORDS.has(w));
  return [...new Set(words)].slice(0, MAX_KEYWORDS);
}

/** A full-text query: each keyword as a quoted FTS5 string, joined by OR; empty when there are none. */
export function buildMemoryQuery(text: string): string {
  return memoryKeywords(text)
    .map((w) => `"${w.replace(/"/g, '""')}"`)
    .join(" OR ");
}

/** The keywords of a query built by buildMemoryQuery (or of plain words). */
function queryKeywords(query: string): string[] {
  const quoted = [...query.matchAll(/"((?:[^"]|"")*)"/g)].map((m) => m[1].replace(/""/g, '"'));
  if (quoted.length) return quoted.filter(Boolean);
  return query.split(/\s+/).filter((w) => w && w !== "OR");
}

const likePattern = (word: string) => `%${word.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;

export async function searchMemories(query: string, limit = MEMORY_SEARCH_LIMIT): Promise<Memory[]> {
  const q = query.trim();
  if (!q) return [];
  const db = await getDatabase();
  try {
    // Walking the rank index and stopping at the limit beats sorting every match of a common word.
    const rows = await db.select<MemoryRow>(
      `SELECT ${COLUMNS} FROM memories m INDEXED BY idx_memories_rank ` +
        `WHERE m.rowid IN (SELECT rowid FROM memories_fts WHERE memories_fts MATCH ?) ${ORDER} LIMIT ?`,
      [q, limit],
    );
    return rows.map(fromRow);
  } catch {
    // Substring search, keyword by keyword, when the full-text query cannot run.
    const words = queryKeywords(q);
    if (words.length === 0) return [];
    const condition = words.map(() => "m.content LIKE ? ESCAPE '\\' OR m.tags LIKE ? ESCAPE '\\'").join(" OR ");
    const rows = await db.select<MemoryRow>(`SELECT ${COLUMNS} FROM memories m WHERE ${condition} ${ORDER} LIMIT ?`, [
      ...words.flatMap((w) => [likePattern(w), likePattern(w)]),
      limit,
    ]);
    return rows.map(fromRow);
  }
}

const MARKS: Record<number, string> = { 3: "\u2605", 2: "\u25C6" };

export function formatMemoryBlock(memories: Memory[]): string {
  if (memories.length === 0) return "";
  const lines = memories.map((m) => `${MARKS[m.importance] ?? "\u00B7"} ${m.content}`);
  return `## Relevant Memory From Past Conversations\n${lines.join("\n")}\n`;
}

/** The memory block for a question; empty on any failure. */
export async function retrieveMemoryContext(question: string, limit = MEMORY_SEARCH_LIMIT): Promise<string> {
  try {
    if (!question.trim()) return "";
    const query = buildMemoryQuery(question);
    if (!query) return "";
    return formatMemoryBlock(await searchMemories(query, limit));
  } catch (e) {
    console.error("Memory search failed silently:", e);
    return "";
  }
}
