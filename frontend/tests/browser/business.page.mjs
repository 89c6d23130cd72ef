import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { makePdf } from "./pdf.mjs";

const DB = "sqlite:Halvora.db";
const APP_DATA = "/home/u/.local/share/halvora";
const fsAnswers = {
  "plugin:path|resolve_directory": { value: APP_DATA },
  "plugin:fs|mkdir": { value: null },
  "plugin:fs|write_file": { value: null },
  "plugin:fs|remove": { value: null },
};

async function rows(ctx, context, query, values = []) {
  return ctx.sql(context).handle("select", { db: DB, query, values });
}

test("business settings: profile saved, product with documents added, retried without a duplicate, deleted with its files", async (ctx) => {
  const context = await ctx.newContext();
  const page = await ctx.open("/business-settings", { context, sql: true, answers: fsAnswers });
  await page.locator('[data-view="BusinessSettingsPage"]').waitFor();
  await page.getByRole("heading", { name: "Business Settings" }).waitFor();

  // Business Info: Save is enabled only after a change.
  const save = page.getByRole("button", { name: "Save Changes" });
  await page.getByLabel("Company Name").waitFor();
  assert.equal(await save.isDisabled(), true);
  await page.getByLabel("Company Name").fill("Acme");
  await page.getByLabel("Industry").selectOption("Consulting");
  await save.click();
  await page.waitForFunction(() => document.querySelector('button[type="submit"]')?.textContent === "Save Changes" && document.querySelector('button[type="submit"]').disabled);
  assert.deepEqual(await rows(ctx, context, "SELECT company_name, industry FROM business_info"), [{ company_name: "Acme", industry: "Consulting" }]);

  // Products: empty state, then the dialog.
  await page.getByRole("tab", { name: "Products" }).click();
  await page.getByText("No products yet").waitFor();
  await page.getByText("Add the products you sell to power live call cards.").waitFor();
  await page.getByRole("button", { name: "Add Product" }).click();
  const dialog = page.getByTestId("product-dialog");
  await dialog.getByRole("heading", { name: "Add Product" }).waitFor();
  const submit = dialog.getByRole("button", { name: "Add Product" });
  assert.equal(await submit.isDisabled(), true);
  await dialog.getByLabel("Product Name *").fill("Pro");
  await dialog.getByLabel("Pricing").fill("$49/seat");
  await dialog.getByRole("textbox", { name: "Key Features" }).fill("  Auto notes ");
  await dialog.getByRole("textbox", { name: "Key Features" }).press("Enter");
  await dialog.getByText("Auto notes", { exact: true }).waitFor();

  await dialog.getByTestId("document-picker").setInputFiles([
    { name: "Price List (2024).pdf", mimeType: "application/pdf", buffer: makePdf(["Enterprise tier: 49 per seat", "Volume discounts"]) },
    { name: "notes.md", mimeType: "text/markdown", buffer: Buffer.from("# Notes\nRenewals in March") },
    { name: "old.doc", mimeType: "application/msword", buffer: Buffer.from("binary") },
  ]);
  await dialog.getByText("Files to attach (2)").waitFor();
  await dialog.getByText('"old.doc" can\'t be read. Upload PDF, Word (.docx), text (.txt), Markdown (.md) or CSV files.').waitFor();
  await dialog.getByLabel("Description of notes.md").fill("Renewal notes");

  // The first document write fails: the product stays saved and the dialog now edits it.
  await page.evaluate(() => {
    let failed = false;
    window.__FAKE__.on("plugin:fs|write_file", () => {
      if (!failed) {
        failed = true;
        throw new Error("Failed to write file: No space left on device");
      }
      return null;
    });
  });
  await submit.click();
  await dialog.getByText("Failed to write file: No space left on device").waitFor();
  await dialog.getByRole("heading", { name: "Edit Product" }).waitFor();
  await dialog.getByRole("button", { name: "Update Product" }).click();
  await dialog.waitFor({ state: "hidden" });

  const products = await rows(ctx, context, "SELECT id, name, pricing, key_features, is_default FROM products");
  assert.equal(products.length, 1);
  assert.deepEqual({ ...products[0], id: undefined }, { id: undefined, name: "Pro", pricing: "$49/seat", key_features: '["Auto notes"]', is_default: 1 });
  const sources = await rows(
    ctx,
    context,
    "SELECT s.title, s.description, s.source_type, s.source_value, l.purpose FROM rag_sources s JOIN product_rag_links l ON l.rag_source_id = s.id WHERE l.product_id = ? ORDER BY s.title",
    [products[0].id],
  );
  assert.deepEqual(
    sources.map((s) => [s.title, s.description, s.source_type, s.purpose]),
    [
      ["Price List (2024).pdf", "Document for Pro", "file", "general"],
      ["notes.md", "Renewal notes", "file", "general"],
    ],
  );
  assert.match(sources[0].source_value, new RegExp(`^${APP_DATA}/documents/rag_\\d+_[0-9a-z]{6}_Price_List__2024_.pdf.txt$`));
  const writes = await page.evaluate(() => window.__FAKE__.callsTo("plugin:fs|write_file"));
  const stored = writes.filter((w) => sources.some((s) => s.source_value === w.path));
  assert.equal(stored.length, 2);
  const pdfText = Buffer.from(stored.find((w) => w.path.endsWith(".pdf.txt")).data, "base64").toString();
  assert.match(pdfText, /Enterprise tier: 49 per seat\s+Volume discounts/);
  assert.deepEqual(stored.map((w) => w.options.mode), [0o600, 0o600]);
  const mkdir = await page.evaluate(() => window.__FAKE__.callsTo("plugin:fs|mkdir"));
  assert.deepEqual(mkdir[0], { path: `${APP_DATA}/documents`, options: { recursive: true, mode: 0o700 } });

  // The card, then deleting it removes its sources and files.
  const card = page.getByTestId("product-card");
  await card.getByText("Default").waitFor();
  await card.getByText("Auto notes").waitFor();
  await page.getByText("1 product — default loads at call start").waitFor();
  await card.getByRole("button", { name: "Actions for Pro" }).click();
  await page.getByRole("menuitem", { name: "Delete" }).click();
  await page.getByText('Are you sure you want to delete "Pro"?').waitFor();
  await page.getByRole("button", { name: "Delete", exact: true }).click();
  await page.getByText("No products yet").waitFor();
  assert.deepEqual(await rows(ctx, context, "SELECT COUNT(*) AS n FROM rag_sources"), [{ n: 0 }]);
  const removed = await page.evaluate(() => window.__FAKE__.callsTo("plugin:fs|remove").map((c) => c.path));
  assert.deepEqual(removed.sort(), sources.map((s) => s.source_value).sort());
  assert.deepEqual(page.errors, []);
});

test("a new product's dialog stays \"Add Product\" and reads \"Creating...\" until its whole save is done", async (ctx) => {
  const context = await ctx.newContext();
  const page = await ctx.open("/business-settings", { context, sql: true, answers: fsAnswers });
  await page.getByRole("tab", { name: "Products" }).click();
  await page.getByText("No products yet").waitFor();
  await page.getByRole("button", { name: "Add Product" }).click();
  const dialog = page.getByTestId("product-dialog");
  await dialog.getByLabel("Product Name *").fill("Pro");
  await dialog.getByTestId("document-picker").setInputFiles([{ name: "notes.md", mimeType: "text/markdown", buffer: Buffer.from("# Notes") }]);
  await dialog.getByText("Files to attach (1)").waitFor();
  // The document's write waits for the test: the product is stored by then, its save is not done.
  await page.evaluate(() => {
    window.__FAKE__.on("plugin:fs|write_file", () => new Promise((resolve) => (window.__finishWrite = () => resolve(null))));
  });
  await dialog.getByRole("button", { name: "Add Product" }).click();
  await page.waitForFunction(() => typeof window.__finishWrite === "function");
  assert.equal((await rows(ctx, context, "SELECT name FROM products")).length, 1);
  assert.equal(await dialog.getByRole("heading").first().innerText(), "Add Product");
  assert.equal(await dialog.getByText("Add a product you sell. Upload documents to give AI deep knowledge.").count(), 1);
  assert.equal(await dialog.getByRole("button", { name: "Creating..." }).count(), 1);
  assert.equal(await dialog.getByRole("button", { name: "Updating..." }).count(), 0);
  await page.evaluate(() => window.__finishWrite());
  await dialog.waitFor({ state: "hidden" });
  assert.deepEqual(await rows(ctx, context, "SELECT name FROM products"), [{ name: "Pro" }]);
  assert.deepEqual(page.errors, []);
});

test("integrations tab: five unconnected services on a fresh database; Connect shows its failure and stores nothing", async (ctx) => {
  const context = await ctx.newContext();
  const page = await ctx.open("/business-settings", { context, sql: true, answers: fsAnswers });
  await page.getByRole("tab", { name: "Integrations (coming soon)" }).click();
  await page.getByText("Connect your CRM to auto-push call notes and deal data after each call.").waitFor();
  const ids = await page.locator("[data-testid^=integration-]").evaluateAll((els) => els.map((e) => e.getAttribute("data-testid")));
  assert.deepEqual(ids, ["integration-hubspot", "integration-pipedrive", "integration-salesforce", "integration-gmail", "integration-outlook"]);
  assert.equal(await page.getByText("Not connected").count(), 5);
  const hubspot = page.getByTestId("integration-hubspot");
  await hubspot.getByRole("button", { name: "Connect" }).click();
  await hubspot.getByText("Signing in to hubspot is not available in this version yet.").waitFor();
  await hubspot.getByText("Not connected").waitFor();
  assert.deepEqual(await rows(ctx, context, "SELECT id FROM integrations WHERE is_connected = 1"), []);
  assert.deepEqual(await page.evaluate(() => window.__FAKE__.callsTo("plugin:keychain|save_item")), []);
});
