import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../tests/unit/sql";
import { getDatabase } from "../core/data/db";
import { BusinessInfoForm } from "./BusinessInfoForm";
import { ProductsTab } from "./ProductsTab";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const enabled = (b: HTMLElement) => !(b as HTMLButtonElement).disabled;
// Dialogs render slowly in the test DOM on a busy machine: waits are generous, never a measure.
const WAIT = { timeout: 10_000 };
const TEST_LIMIT = 30_000;

const LOCKED = "database is locked";

async function productNames(): Promise<string[]> {
  const db = await getDatabase();
  return (await db.select<{ name: string }>("SELECT name FROM products ORDER BY rowid")).map((r) => r.name);
}

describe("products tab", () => {
  it("a product saved before its list could be read again is not added twice, and a later success clears the error", async () => {
    let failLists = false;
    installSqlHost({
      onStatement: (s) => {
        if (failLists && s.command === "select" && /FROM products WHERE is_archived = 0 ORDER BY/.test(s.query)) throw new Error(LOCKED);
      },
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<ProductsTab />);
    await screen.findByText("No products yet", undefined, WAIT);

    const addAndSave = async (name: string) => {
      fireEvent.click(screen.getByRole("button", { name: "Add Product" }));
      const dialog = await screen.findByTestId("product-dialog", undefined, WAIT);
      fireEvent.change(within(dialog).getByLabelText("Product Name *"), { target: { value: name } });
      fireEvent.click(within(dialog).getByRole("button", { name: /^(Add|Update) Product$/ }));
      return dialog;
    };

    failLists = true;
    await addAndSave("Pro");
    await screen.findAllByText(LOCKED, undefined, WAIT);
    // Whatever the dialog shows now, saving it again must not make a second product.
    const open = screen.queryByTestId("product-dialog");
    if (open) {
      // The first save may still be running: its button reads "Saving..." until it ends.
      const again = await within(open).findByRole("button", { name: /^(Add|Update) Product$/ }, WAIT);
      await waitFor(() => expect(enabled(again)).toBe(true), WAIT);
      fireEvent.click(again);
      await waitFor(() => expect(!screen.queryByTestId("product-dialog") || enabled(again)).toBe(true), WAIT);
    }
    expect(await productNames()).toEqual(["Pro"]);
    await waitFor(() => expect(screen.queryByTestId("product-dialog")).toBeNull(), WAIT);

    failLists = false;
    await addAndSave("Team");
    await screen.findByText("2 products — default loads at call start", undefined, WAIT);
    expect(screen.queryByText(LOCKED)).toBeNull();
    expect(await productNames()).toEqual(["Pro", "Team"]);
  }, TEST_LIMIT);
});

describe("business info form", () => {
  it("a save that works after one that failed clears the error", async () => {
    let failUpdates = true;
    installSqlHost({
      onStatement: (s) => {
        if (failUpdates && s.command === "execute" && s.query.startsWith("UPDATE business_info")) throw new Error(LOCKED);
      },
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<BusinessInfoForm />);
    fireEvent.change(await screen.findByLabelText("Company Name", undefined, WAIT), { target: { value: "Acme" } });
    const save = screen.getByRole("button", { name: "Save Changes" });
    fireEvent.click(save);
    await screen.findByText(LOCKED, undefined, WAIT);
    failUpdates = false;
    await waitFor(() => expect(enabled(save)).toBe(true), WAIT);
    fireEvent.click(save);
    await waitFor(() => expect(enabled(save)).toBe(false), WAIT);
    expect(screen.queryByText(LOCKED)).toBeNull();
    const db = await getDatabase();
    expect(await db.select("SELECT company_name FROM business_info")).toEqual([{ company_name: "Acme" }]);
  }, TEST_LIMIT);
});
