// Products and the files of their documents.
import { fs, path as pathPlugin, type BatchStatement } from "../host";
import { assignments, getDatabase, parseTextList, placeholders } from "./db";
import { makeRecordId, randomSuffix } from "./ids";

export interface Product {
  id: string;
  name: string;
  tagline: string;
  description: string;
  pricing: string;
  key_features: string[];
  use_cases: string[];
  target_persona: string;
  proof_points: string;
  isDefault: boolean;
  isArchived: boolean;
  created_at: number;
  updated_at: number;
}

export const PRODUCT_FIELDS = ["name", "tagline", "description", "pricing", "key_features", "use_cases", "target_persona", "proof_points"] as const;
export type ProductFields = Partial<Pick<Product, (typeof PRODUCT_FIELDS)[number]>>;

interface ProductRow {
  id: string;
  name: string;
  tagline: string;
  description: string;
  pricing: string;
  key_features: string;
  use_cases: string;
  target_persona: string;
  proof_points: string;
  is_default: number;
  is_archived: number;
  created_at: number;
  updated_at: number;
}

const COLUMNS = `id, ${PRODUCT_FIELDS.join(", ")}, is_default, is_archived, created_at, updated_at`;
const LISTS = new Set<string>(["key_features", "use_cases"]);

function fromRow(r: ProductRow): Product {
  return {
    id: r.id,
    name: r.name,
    tagline: r.tagline,
    description: r.description,
    pricing: r.pricing,
    key_features: parseTextList(r.key_features, () => console.error(`Failed to parse key_features for product ${r.id}`)),
    use_cases: parseTextList(r.use_cases, () => console.error(`Failed to parse use_cases for product ${r.id}`)),
    target_persona: r.target_persona,
    proof_points: r.proof_points,
    isDefault: r.is_default === 1,
    isArchived: r.is_archived === 1,
    created_at: r.created_at,
    updated_at: r.updated_at,
  };
}

const encodeField = (column: string, value: unknown) => (LISTS.has(column) ? JSON.stringify(Array.isArray(value) ? value.map(String) : []) : String(value ?? ""));

async function logged<T>(line: string, body: () => Promise<T>): Promise<T> {
  try {
    return await body();
  } catch (e) {
    console.error(line, e);
    throw e;
  }
}

async function readProduct(id: string): Promise<Product | undefined> {
  const db = await getDatabase();
  const rows = await db.select<ProductRow>(`SELECT ${COLUMNS} FROM products WHERE id = ?`, [id]);
  return rows.length ? fromRow(rows[0]) : undefined;
}

export function listProducts(): Promise<Product[]> {
  return logged("Failed to get products:", async () => {
    const db = await getDatabase();
    const rows = await db.select<ProductRow>(`SELECT ${COLUMNS} FROM products WHERE is_archived = 0 ORDER BY is_default DESC, created_at ASC, rowid ASC`);
    return rows.map(fromRow);
  });
}

/** The default product; else the oldest one not archived; else none. */
export function getDefaultProduct(): Promise<Product | undefined> {
  return logged("Failed to get default product:", async () => {
    const db = await getDatabase();
    const rows = await db.select<ProductRow>(
      `SELECT ${COLUMNS} FROM products WHERE is_archived = 0 ORDER BY is_default DESC, created_at ASC, rowid ASC LIMIT 1`,
    );
    return rows.length ? fromRow(rows[0]) : undefined;
  });
}

/** A new product; the first one not archived becomes the default. */
export function insertProduct(fields: ProductFields): Promise<Product> {
  return logged("Failed to create product:", async () => {
    const db = await getDatabase();
    const id = makeRecordId("prod");
    const values = PRODUCT_FIELDS.map((c) => encodeField(c, fields[c]));
    // The count and the insert are one statement, so two first products cannot both become the default.
    await db.execute(
      `INSERT INTO products (id, ${PRODUCT_FIELDS.join(", ")}, is_default, is_archived) ` +
        `SELECT ?, ${placeholders(PRODUCT_FIELDS.length)}, CASE WHEN COUNT(*) = 0 THEN 1 ELSE 0 END, 0 FROM products WHERE is_archived = 0`,
      [id, ...values],
    );
    const created = await readProduct(id);
    if (!created) throw new Error("Failed to retrieve product after creation");
    return created;
  });
}

export function updateProduct(id: string, fields: ProductFields): Promise<Product> {
  if (!id) return Promise.reject(new Error("Product id is required"));
  return logged(`Failed to update product ${id}:`, async () => {
    const set = assignments(fields, PRODUCT_FIELDS, encodeField);
    if (set.values.length === 0) {
      const stored = await readProduct(id);
      if (!stored) throw new Error(`Product not found: ${id}`);
      return stored;
    }
    const db = await getDatabase();
    const r = await db.execute(`UPDATE products SET ${set.sql} WHERE id = ?`, [...set.values, id]);
    if (r.rowsAffected === 0) throw new Error(`Product not found: ${id}`);
    const updated = await readProduct(id);
    if (!updated) throw new Error("Failed to retrieve product after update");
    return updated;
  });
}

/** Marks one product the default; a missing id changes nothing. */
export function setDefaultProduct(id: string): Promise<void> {
  if (!id) return Promise.reject(new Error("Product id is required"));
  return logged(`Failed to set default product ${id}:`, async () => {
    const db = await getDatabase();
    if ((await db.select("SELECT 1 FROM products WHERE id = ?", [id])).length === 0) throw new Error(`Product not found: ${id}`);
    const [, marked] = await db.batch([
      { query: "UPDATE products SET is_default = 0 WHERE is_default <> 0" },
      { query: "UPDATE products SET is_default = 1 WHERE id = ?", values: [id] },
    ]);
    if (marked.rowsAffected === 0) throw new Error(`Product not found: ${id}`);
  });
}

export function archiveProduct(id: string): Promise<void> {
  if (!id) return Promise.reject(new Error("Product id is required"));
  return logged(`Failed to archive product ${id}:`, async () => {
    const db = await getDatabase();
    await db.batch([
      { query: "UPDATE products SET is_archived = 1, is_default = 0 WHERE id = ?", values: [id] },
      {
        query:
          "UPDATE products SET is_default = 1 WHERE id = (SELECT id FROM products WHERE is_archived = 0 ORDER BY created_at ASC, rowid ASC LIMIT 1) " +
          "AND NOT EXISTS (SELECT 1 FROM products WHERE is_default = 1 AND is_archived = 0)",
      },
    ]);
  });
}

/**
 * Deletes the product with the knowledge sources that belong to it alone, then their stored files.
 * Sources shared with another product stay.
 */
export function deleteProduct(id: string): Promise<void> {
  if (!id) return Promise.reject(new Error("Product id is required"));
  return logged(`Failed to delete product ${id}:`, async () => {
    const db = await getDatabase();
    const own = await db.select<{ id: string; source_type: string; source_value: string }>(
      "SELECT s.id, s.source_type, s.source_value FROM product_rag_links l JOIN rag_sources s ON s.id = l.rag_source_id " +
        "WHERE l.product_id = ? AND NOT EXISTS (SELECT 1 FROM product_rag_links o WHERE o.rag_source_id = s.id AND o.product_id <> ?)",
      [id, id],
    );
    const statements: BatchStatement[] = [];
    if (own.length) statements.push({ query: `DELETE FROM rag_sources WHERE id IN (${placeholders(own.length)})`, values: own.map((s) => s.id) });
    statements.push({ query: "DELETE FROM products WHERE id = ?", values: [id] });
    await db.batch(statements);
    for (const s of own) {
      if (s.source_type !== "file") continue;
      await removeDocumentFile(s.source_value).catch((e) => console.error(`Failed to remove document ${s.source_value}:`, e));
    }
  });
}

// --- documents ---

export const DOCUMENTS_FOLDER = "documents";

export async function documentsDirectory(): Promise<string> {
  const base = await pathPlugin.appDataDir();
  return `${base.replace(/\/+$/, "")}/${DOCUMENTS_FOLDER}`;
}

/** The uploaded name with every character other than an ASCII letter, a digit or "." made "_". */
export function safeDocumentName(name: string): string {
  return name.replace(/[^A-Za-z0-9.]/g, "_");
}

/** "rag_<ms>_<random>_<safe name>": two uploads of one name in one millisecond still get two files. */
export function storedDocumentName(name: string, now = Date.now()): string {
  return `rag_${now}_${randomSuffix(6)}_${safeDocumentName(name)}`;
}

/**
 * Writes a document into the private documents folder (0700, the file 0600) and answers its path.
 * `name` is the name to store under (see storedDocumentName's safe form).
 */
export async function storeProductDocument(name: string, bytes: Uint8Array): Promise<string> {
  const dir = await documentsDirectory();
  try {
    await fs.mkdir(dir, { recursive: true, mode: 0o700 });
  } catch {
    /* the write below reports a folder that is not there */
  }
  const file = `${dir}/${storedDocumentName(name)}`;
  await fs.writeFile(file, bytes, { mode: 0o600 });
  return file;
}

/** Removes a stored document; paths outside the documents folder are left alone. */
export async function removeDocumentFile(file: string): Promise<void> {
  const dir = await documentsDirectory();
  const name = file.startsWith(`${dir}/`) ? file.slice(dir.length + 1) : "";
  if (!name || name.includes("/") || name === "." || name === "..") return;
  await fs.remove(file);
}
