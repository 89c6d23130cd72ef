import fs from "node:fs";
import path from "node:path";
import { describe, expect, it, vi } from "vitest";
import { installFsFake, installSqlHost } from "../../../tests/unit/sql";
import { getBusinessInfo, updateBusinessInfo } from "./business";
import { getDatabase } from "./db";
import { insertRagSource, linkRagSourceToProduct, listProductRagSources, listRagSources } from "./knowledgeSources";
import {
  archiveProduct,
  deleteProduct,
  getDefaultProduct,
  insertProduct,
  listProducts,
  safeDocumentName,
  setDefaultProduct,
  storeProductDocument,
  updateProduct,
} from "./products";

describe("products", () => {
  it("makes the first product the default and moves the mark on request", async () => {
    installSqlHost();
    const a = await insertProduct({ name: "A", key_features: ["f1", "f2"] });
    const b = await insertProduct({ name: "B" });
    expect([a.isDefault, b.isDefault]).toEqual([true, false]);
    expect(a).toMatchObject({ id: expect.stringMatching(/^prod_\d+_[0-9a-z]{7}$/), key_features: ["f1", "f2"], use_cases: [], tagline: "" });
    await setDefaultProduct(b.id);
    expect((await listProducts()).map((p) => [p.name, p.isDefault])).toEqual([
      ["B", true],
      ["A", false],
    ]);
    vi.spyOn(console, "error").mockImplementation(() => {});
    // An unknown id keeps the present default.
    await expect(setDefaultProduct("nope")).rejects.toThrow("Product not found: nope");
    expect((await getDefaultProduct())!.name).toBe("B");
    await deleteProduct(b.id);
    // No default left: the oldest remaining product stands in, unmarked.
    expect(await getDefaultProduct()).toMatchObject({ name: "A", isDefault: false });
    await archiveProduct(a.id);
    expect(await getDefaultProduct()).toBeUndefined();
    const c = await insertProduct({ name: "C" });
    expect(c.isDefault).toBe(true);
  });

  it("updates only the columns of the fixed set", async () => {
    installSqlHost();
    const p = await insertProduct({ name: "P", pricing: "$1" });
    const up = await updateProduct(p.id, { tagline: "T", use_cases: ["u"], ...({ is_default: 0, "name = 'x', id": "y" } as object) });
    expect(up).toMatchObject({ name: "P", pricing: "$1", tagline: "T", use_cases: ["u"], isDefault: true });
    expect(await updateProduct(p.id, { ...({ bogus: 1 } as object) })).toMatchObject({ name: "P" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(updateProduct("nope", { name: "x" })).rejects.toThrow("Product not found: nope");
    await expect(updateProduct("", { name: "x" })).rejects.toThrow("Product id is required");
  });

  it("reads unreadable lists as empty", async () => {
    installSqlHost();
    const p = await insertProduct({ name: "P" });
    const db = await getDatabase();
    await db.execute("UPDATE products SET key_features = 'oops' WHERE id = ?", [p.id]);
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    expect((await listProducts()).find((q) => q.id === p.id)!.key_features).toEqual([]);
    expect(err).toHaveBeenCalledWith(`Failed to parse key_features for product ${p.id}`);
  });
});

describe("product documents", () => {
  it("stores private files with distinct names and deletes them with the product and its sources", async () => {
    const { fake, dir } = installSqlHost();
    installFsFake(fake, dir);
    const p = await insertProduct({ name: "Pro" });
    const other = await insertProduct({ name: "Other" });
    const one = await storeProductDocument("Price List (2024).pdf.txt", new TextEncoder().encode("prices"));
    const two = await storeProductDocument("Price List (2024).pdf.txt", new TextEncoder().encode("prices 2"));
    expect(one).not.toBe(two);
    expect(path.basename(one)).toMatch(/^rag_\d+_[0-9a-z]{6}_Price_List__2024_.pdf.txt$/);
    expect(fs.statSync(path.dirname(one)).mode & 0o777).toBe(0o700);
    expect(fs.statSync(one).mode & 0o777).toBe(0o600);
    const s1 = await insertRagSource({ title: "a", description: "d", source_type: "file", source_value: one });
    const s2 = await insertRagSource({ title: "b", description: "d", source_type: "file", source_value: two });
    const shared = await insertRagSource({ title: "c", description: "d", source_type: "url", source_value: "https://a.example" });
    await linkRagSourceToProduct(p.id, s1.id, "general");
    await linkRagSourceToProduct(p.id, s2.id, "general");
    await linkRagSourceToProduct(p.id, shared.id, "general");
    await linkRagSourceToProduct(other.id, shared.id, "general");
    await expect(linkRagSourceToProduct(p.id, s1.id, "general")).rejects.toThrow(/UNIQUE|PRIMARY/);
    expect((await listProductRagSources(p.id)).map((s) => s.title)).toEqual(["a", "b", "c"]);

    await deleteProduct(p.id);
    expect(fs.existsSync(one) || fs.existsSync(two)).toBe(false);
    expect((await listRagSources()).map((s) => s.title)).toEqual(["c"]);
    expect((await listProductRagSources(other.id)).map((s) => s.title)).toEqual(["c"]);
  });

  it("removes no file outside the documents folder", async () => {
    const { fake, dir } = installSqlHost();
    installFsFake(fake, dir);
    const p = await insertProduct({ name: "P" });
    const outside = path.join(dir, "keep.txt");
    fs.writeFileSync(outside, "x");
    const s = await insertRagSource({ title: "a", description: "d", source_type: "file", source_value: outside });
    await linkRagSourceToProduct(p.id, s.id);
    await deleteProduct(p.id);
    expect(fs.existsSync(outside)).toBe(true);
    expect(safeDocumentName("é ü/..x.md")).toBe("____..x.md");
  });
});

describe("business profile", () => {
  it("writes only the fixed fields that are given", async () => {
    installSqlHost();
    const before = await getBusinessInfo();
    const after = await updateBusinessInfo({ website: "https://acme.example" });
    expect(after).toMatchObject({ ...before, website: "https://acme.example", updated_at: expect.any(Number) });
    const same = await updateBusinessInfo({ ...({ id: "other", "company_name = 'x' --": "y" } as object) });
    expect(same).toEqual(after);
    const db = await getDatabase();
    await db.execute("DELETE FROM business_info");
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(getBusinessInfo()).rejects.toThrow("business_info default row not found");
  });
});
