import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Database } from "../core/host";
import { IntegrationsController, type TokenVault } from "./integrations/IntegrationsController";
import { IntegrationsTab } from "./integrations/IntegrationsTab";
import { integrationsRepository } from "./integrations/repository";
import { PlaybookController } from "./playbook/PlaybookController";
import { newCardId, playbookRepository } from "./playbook/repository";
import { installSqlHost } from "../../tests/unit/sql";
import { getDatabase } from "../core/data/db";

// A scripted database: answers selects from a function and records every statement.
function scriptedDb(select: (q: string, v: unknown[]) => unknown[] = () => [], rowsAffected = 1) {
  const log: { query: string; values: unknown[] }[] = [];
  const db = {
    select: async <T,>(query: string, values: unknown[] = []) => {
      log.push({ query, values });
      return select(query, values) as T[];
    },
    execute: async (query: string, values: unknown[] = []) => {
      log.push({ query, values });
      return { rowsAffected, lastInsertId: 0 };
    },
  };
  return { db: async () => db as unknown as Pick<Database, "select" | "execute">, log };
}

describe("playbook repository", () => {
  it("ids carry the prefix, the time and five base-36 characters", () => {
    expect(newCardId("obj", 1700, () => 0.5)).toBe("obj_1700_iiiii");
    expect(newCardId("comp")).toMatch(/^comp_\d+_[0-9a-z]{5}$/);
  });

  it("a new card gets one more than the highest sort order of its table; the texts are stored as typed", async () => {
    installSqlHost();
    const repository = playbookRepository();
    const phrase = "too expensive'; DROP TABLE playbook_objections;--";
    const first = await repository.insertObjection({ trigger_phrase: phrase, label: "", rebuttals: ["a"] });
    const second = await repository.insertObjection({ trigger_phrase: "not now", label: "Timing" });
    expect([first.sort_order, second.sort_order]).toEqual([0, 1]);
    expect(first).toMatchObject({ trigger_phrase: phrase, rebuttals: ["a"], is_enabled: true, product_id: null });
    expect(second.rebuttals).toEqual([]);
    expect(await repository.deleteObjection(first.id)).toBe(true);
    const third = await repository.insertObjection({ trigger_phrase: "send info", label: "" });
    expect(third.sort_order).toBe(2);
    expect((await repository.listObjections()).map((o) => [o.trigger_phrase, o.sort_order])).toEqual([
      ["not now", 1],
      ["send info", 2],
    ]);
    // Each table counts on its own.
    expect((await repository.insertCompetitor({ name: "Gong" })).sort_order).toBe(0);
  });

  it("a list column that does not parse reads as empty; an update changes only the fields given", async () => {
    installSqlHost();
    const repository = playbookRepository();
    const made = await repository.insertCompetitor({ name: "Gong", differentiators: ["cheaper"], stat: "2x", pivot_line: "Why them?", product_id: "p1" });
    const db = await getDatabase();
    await db.execute("UPDATE playbook_competitors SET differentiators = '{broken', sort_order = 3, is_enabled = 0 WHERE id = ?", [made.id]);
    expect((await repository.getCompetitor(made.id))!.differentiators).toEqual([]);
    const after = await repository.updateCompetitor(made.id, { differentiators: ["faster"], stat: undefined });
    expect(after).toMatchObject({ name: "Gong", differentiators: ["faster"], stat: "2x", pivot_line: "Why them?", product_id: "p1", sort_order: 3, is_enabled: false });
  });

  it("an update that changes no row is 'not found'", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { db } = scriptedDb(() => [], 0);
    await expect(playbookRepository(db).updateObjection("obj_x", { label: "L" })).rejects.toThrow("Objection not found: obj_x");
    await expect(playbookRepository(db).updateObjection("", { label: "L" })).rejects.toThrow("Objection id is required");
  });

  it("a refused toggle flips the card back", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const row = { id: "obj_1", trigger_phrase: "t", label: "", rebuttals: "[]", is_enabled: 1, sort_order: 0 };
    const repository = playbookRepository(scriptedDb((q) => (q.includes("playbook_objections") ? [row] : [])).db);
    repository.setObjectionEnabled = async () => Promise.reject(new Error("database is locked"));
    const c = new PlaybookController(repository);
    await c.refresh();
    const p = c.toggleObjectionEnabled("obj_1");
    expect(c.getState().objections[0].is_enabled).toBe(false);
    await expect(p).rejects.toThrow("database is locked");
    expect(c.getState().objections[0].is_enabled).toBe(true);
  });
});

const ROWS = [
  { id: "gmail", display_name: "Gmail", is_connected: 0 },
  { id: "hubspot", display_name: "HubSpot", is_connected: 0 },
  { id: "outlook", display_name: "Outlook", is_connected: 0 },
  { id: "pipedrive", display_name: "Pipedrive", is_connected: 0 },
  { id: "salesforce", display_name: "Salesforce", is_connected: 1, metadata: "{bad", keychain_key: "pitchguide_salesforce_token", last_synced_at: null },
];

describe("integrations", () => {
  it("lists five tiles under CRM and Email; Connect shows why it failed and stores nothing", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { db, log } = scriptedDb(() => ROWS);
    const saved: string[] = [];
    const vault: TokenVault = { save: async (k) => saved.push(k), remove: async () => null };
    const controller = new IntegrationsController(integrationsRepository(db), vault);
    render(<IntegrationsTab controller={controller} />);
    await screen.findByText("HubSpot");
    const crm = screen.getByText("CRM").closest("section")!;
    expect([...crm.querySelectorAll("[data-testid^=integration-]")].map((e) => e.getAttribute("data-testid"))).toEqual([
      "integration-hubspot",
      "integration-pipedrive",
      "integration-salesforce",
    ]);
    expect(screen.getByTestId("integration-salesforce").textContent).toContain("Connected"); // metadata unreadable: no e-mail
    fireEvent.click(screen.getAllByRole("button", { name: "Connect" })[0]);
    await screen.findByRole("alert");
    expect(screen.getByRole("alert").textContent).toContain("not available in this version");
    expect(saved).toEqual([]);
    expect(log.some((l) => l.query.startsWith("UPDATE"))).toBe(false);
    expect(screen.getByText(/never stored in plaintext/).textContent).toContain("credential store");
  });

  it("a token from a sign-in goes to the credential store and only its key to the row", async () => {
    const { db, log } = scriptedDb(() => ROWS);
    const saved: [string, string][] = [];
    const vault: TokenVault = { save: async (k, t) => saved.push([k, t]), remove: async () => null };
    const c = new IntegrationsController(integrationsRepository(db, () => 42), vault, async () => ({ token: "tok-1", metadata: { account_email: "a@b.c" } }));
    await c.connectTile("hubspot");
    await waitFor(() => expect(saved).toEqual([["pitchguide_hubspot_token", "tok-1"]]));
    const update = log.find((l) => l.query.startsWith("UPDATE"))!;
    expect(update.values).toEqual(['{"account_email":"a@b.c"}', "pitchguide_hubspot_token", 42, "hubspot"]);
    expect(JSON.stringify(log)).not.toContain("tok-1");
  });
});
