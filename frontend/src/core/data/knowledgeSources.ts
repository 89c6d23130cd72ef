// Knowledge sources (rag_sources) and their links to products.
import { assignments, getDatabase } from "./db";
import { makeRecordId } from "./ids";

export type SourceType = "url" | "file";

export interface KnowledgeSource {
  id: string;
  title: string;
  description: string;
  source_type: SourceType;
  source_value: string;
  is_active: boolean;
  created_at: number;
  updated_at: number;
}

export interface NewKnowledgeSource {
  title: string;
  description: string;
  source_type: SourceType;
  source_value: string;
}

interface SourceRow extends Omit<KnowledgeSource, "is_active"> {
  is_active: number;
}

const COLUMNS = "s.id, s.title, s.description, s.source_type, s.source_value, s.is_active, s.created_at, s.updated_at";
const EDITABLE = ["title", "description", "source_type", "source_value"] as const;

const fromRow = (r: SourceRow): KnowledgeSource => ({ ...r, is_active: r.is_active === 1 });

async function readSource(id: string): Promise<KnowledgeSource | undefined> {
  const db = await getDatabase();
  const rows = await db.select<SourceRow>(`SELECT ${COLUMNS} FROM rag_sources s WHERE s.id = ?`, [id]);
  return rows.length ? fromRow(rows[0]) : undefined;
}

export async function insertRagSource(source: NewKnowledgeSource): Promise<KnowledgeSource> {
  const db = await getDatabase();
  const id = makeRecordId("rag");
  await db.execute("INSERT INTO rag_sources (id, title, description, source_type, source_value) VALUES (?, ?, ?, ?, ?)", [
    id,
    source.title,
    source.description,
    source.source_type,
    source.source_value,
  ]);
  const created = await readSource(id);
  if (!created) throw new Error("Failed to retrieve source after creation");
  return created;
}

export async function listRagSources(): Promise<KnowledgeSource[]> {
  const db = await getDatabase();
  const rows = await db.select<SourceRow>(`SELECT ${COLUMNS} FROM rag_sources s ORDER BY s.created_at DESC, s.rowid DESC`);
  return rows.map(fromRow);
}

export async function linkRagSourceToProduct(productId: string, sourceId: string, purpose: string | null = "general"): Promise<void> {
  const db = await getDatabase();
  await db.execute("INSERT INTO product_rag_links (product_id, rag_source_id, purpose, is_primary) VALUES (?, ?, ?, 0)", [productId, sourceId, purpose]);
}

/** The product's active sources, in link order. */
export async function listProductRagSources(productId: string): Promise<KnowledgeSource[]> {
  const db = await getDatabase();
  const rows = await db.select<SourceRow>(
    `SELECT ${COLUMNS} FROM product_rag_links l JOIN rag_sources s ON s.id = l.rag_source_id ` +
      "WHERE l.product_id = ? AND s.is_active = 1 ORDER BY l.created_at, l.rowid",
    [productId],
  );
  return rows.map(fromRow);
}

export async function updateRagSource(id: string, fields: Partial<NewKnowledgeSource>): Promise<KnowledgeSource> {
  const db = await getDatabase();
  const set = assignments(fields, EDITABLE);
  if (set.values.length) await db.execute(`UPDATE rag_sources SET ${set.sql} WHERE id = ?`, [...set.values, id]);
  const source = await readSource(id);
  if (!source) throw new Error(`Source not found: ${id}`);
  return source;
}

export async function setRagSourceActive(id: string, active: boolean): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE rag_sources SET is_active = ? WHERE id = ?", [active ? 1 : 0, id]);
}

export async function deleteRagSource(id: string): Promise<boolean> {
  const db = await getDatabase();
  return (await db.execute("DELETE FROM rag_sources WHERE id = ?", [id])).rowsAffected > 0;
}
