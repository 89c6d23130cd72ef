/// <reference types="node" />
import { File as NodeFile } from "node:buffer";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFsFake, installSqlHost } from "../../tests/unit/sql";
import { getDatabase } from "../core/data/db";
import { ProductsController } from "./controllers";

afterEach(() => vi.restoreAllMocks());

async function rows(query: string): Promise<Record<string, unknown>[]> {
  return (await getDatabase()).select<Record<string, unknown>>(query);
}

// The test page's File cannot be read as text; Node's can.
const notes = () => new NodeFile(["# Notes\nRenewals in March"], "notes.md", { type: "text/markdown" }) as unknown as File;

async function dialogWithDocument(): Promise<{ c: ProductsController; writes: ((fail?: Error) => void)[] }> {
  const { fake, dir } = installSqlHost();
  installFsFake(fake, dir);
  // Each document write waits until the test lets it end, or fails it.
  const writes: ((fail?: Error) => void)[] = [];
  fake.on("plugin:fs|write_file", () => new Promise((resolve, reject) => writes.push((fail) => (fail ? reject(fail) : resolve(null)))));
  const c = new ProductsController();
  c.start();
  c.openDialog(null);
  c.setFormField("name", "Pro");
  await c.pickDocuments([notes()]);
  return { c, writes };
}

const until = (check: () => boolean) => vi.waitFor(() => expect(check()).toBe(true), { timeout: 10_000 });

describe("the product dialog's save", () => {
  it("keeps a new product's dialog a new one while its documents are stored, then closes with them attached", async () => {
    const { c, writes } = await dialogWithDocument();
    expect(c.getState().dialog.files.map((f) => f.name)).toEqual(["notes.md"]);
    const saving = c.saveDialog();
    await until(() => writes.length === 1);
    expect(await rows("SELECT name FROM products")).toEqual([{ name: "Pro" }]);
    expect(c.getState().dialog).toMatchObject({ open: true, busy: true, productId: null });
    writes[0]();
    await saving;
    expect(c.getState().dialog).toMatchObject({ open: false, busy: false, files: [], error: null });
    expect(await rows("SELECT s.title, s.description FROM rag_sources s JOIN product_rag_links l ON l.rag_source_id = s.id")).toEqual([
      { title: "notes.md", description: "Document for Pro" },
    ]);
    c.stop();
  });

  it("after a failed document write, shows why and edits the stored product on the retry instead of adding another", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { c, writes } = await dialogWithDocument();
    const first = c.saveDialog();
    await until(() => writes.length === 1);
    writes[0](new Error("Failed to write file: No space left on device"));
    await first;
    const [stored] = await rows("SELECT id FROM products");
    expect(c.getState().dialog).toMatchObject({ open: true, busy: false, error: "Failed to write file: No space left on device", productId: stored.id });
    expect(console.error).toHaveBeenCalledWith("Failed to save product with documents:", expect.any(Error));

    const retry = c.saveDialog();
    await until(() => writes.length === 2);
    writes[1]();
    await retry;
    expect(c.getState().dialog.open).toBe(false);
    expect(await rows("SELECT id FROM products")).toEqual([stored]);
    expect(await rows("SELECT rag_source_id FROM product_rag_links")).toHaveLength(1);
    c.stop();
  });
});
