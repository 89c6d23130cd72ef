// The user's library of system prompts.
import { assignments, getDatabase } from "./db";

export interface SystemPrompt {
  id: number;
  name: string;
  prompt: string;
  created_at: string;
  updated_at: string;
}

export interface SystemPromptFields {
  name?: string;
  prompt?: string;
}

const COLUMNS = "id, name, prompt, created_at, updated_at";
const EDITABLE = ["name", "prompt"] as const;

export const SYSTEM_PROMPT_ERRORS = Object.freeze({
  emptyName: "System prompt name cannot be empty",
  emptyPrompt: "System prompt text cannot be empty",
  notCreated: "Failed to retrieve created system prompt",
  noFields: "No fields to update",
  notUpdated: "System prompt not found after update",
  notFound: "System prompt not found",
});

async function readPrompt(id: number): Promise<SystemPrompt | undefined> {
  const db = await getDatabase();
  const rows = await db.select<SystemPrompt>(`SELECT ${COLUMNS} FROM system_prompts WHERE id = ?`, [id]);
  return rows[0];
}

function checked(fields: SystemPromptFields): SystemPromptFields {
  const out: SystemPromptFields = {};
  if (fields.name !== undefined) {
    out.name = fields.name.trim();
    if (!out.name) throw new Error(SYSTEM_PROMPT_ERRORS.emptyName);
  }
  if (fields.prompt !== undefined) {
    out.prompt = fields.prompt.trim();
    if (!out.prompt) throw new Error(SYSTEM_PROMPT_ERRORS.emptyPrompt);
  }
  return out;
}

export async function insertSystemPrompt(fields: { name: string; prompt: string }): Promise<SystemPrompt> {
  const { name, prompt } = checked({ name: fields.name ?? "", prompt: fields.prompt ?? "" });
  const db = await getDatabase();
  const r = await db.execute("INSERT INTO system_prompts (name, prompt) VALUES (?, ?)", [name, prompt]);
  const created = await readPrompt(r.lastInsertId);
  if (!created) throw new Error(SYSTEM_PROMPT_ERRORS.notCreated);
  return created;
}

/** Newest first; rows of one second keep their creation order (by id). */
export async function listSystemPrompts(): Promise<SystemPrompt[]> {
  const db = await getDatabase();
  return db.select<SystemPrompt>(`SELECT ${COLUMNS} FROM system_prompts ORDER BY created_at DESC, id DESC`);
}

export async function updateSystemPrompt(id: number, fields: SystemPromptFields): Promise<SystemPrompt> {
  const set = assignments({ ...checked(fields) }, EDITABLE);
  if (set.values.length === 0) throw new Error(SYSTEM_PROMPT_ERRORS.noFields);
  const db = await getDatabase();
  await db.execute(`UPDATE system_prompts SET ${set.sql} WHERE id = ?`, [...set.values, id]);
  const updated = await readPrompt(id);
  if (!updated) throw new Error(SYSTEM_PROMPT_ERRORS.notUpdated);
  return updated;
}

export async function deleteSystemPrompt(id: number): Promise<void> {
  const db = await getDatabase();
  const r = await db.execute("DELETE FROM system_prompts WHERE id = ?", [id]);
  if (r.rowsAffected === 0) throw new Error(SYSTEM_PROMPT_ERRORS.notFound);
}
