import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { CardDialog, COMPETITOR_FORM, OBJECTION_FORM } from "./CardDialog";
import { PlaybookController } from "./PlaybookController";
import { playbookRepository, type PlaybookRepository } from "./repository";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// Dialogs render slowly in the test DOM on a busy machine: waits are generous, never a measure.
const WAIT = { timeout: 10_000 };

interface Row {
  noun: string;
  description: { add: string; edit: string };
  labels: string[];
  hints: string[];
  required: string;
  list: { placeholder: string; item: string };
  optional: { label: string; value: string };
  dialog: (controller: PlaybookController, card: unknown, onClose: () => void) => ReactElement;
  stored: (repository: PlaybookRepository) => Promise<Record<string, unknown>[]>;
  added: Record<string, unknown>;
  edited: Record<string, unknown>;
}

const ROWS: Row[] = [
  {
    noun: "Objection",
    description: { add: "Add a phrase you hear from prospects and your best rebuttals.", edit: "Update this objection trigger and rebuttals." },
    labels: ["Trigger Phrase *", "Card Label", "Rebuttals * (0/5 — top 3 shown on card)"],
    hints: ["The exact phrase or words that trigger this card during a call.", "Short name shown on the card header in the overlay."],
    required: "Trigger Phrase",
    list: { placeholder: "Type a rebuttal and press Enter...", item: "ROI in 3 months" },
    optional: { label: "Card Label", value: "Price Objection" },
    dialog: (controller, card, onClose) => <CardDialog form={OBJECTION_FORM} open card={card as never} controller={controller} saving={false} onClose={onClose} />,
    stored: (repository) => repository.listObjections() as never,
    added: { trigger_phrase: "needle", label: "", rebuttals: ["ROI in 3 months"], product_id: null },
    edited: { trigger_phrase: "needle", label: "Price Objection", rebuttals: ["ROI in 3 months"], product_id: null },
  },
  {
    noun: "Competitor",
    description: { add: "Add a competitor and your strongest differentiators against them.", edit: "Update this competitor's battle card." },
    labels: ["Competitor Name *", "Differentiators * (0/5 — top 3 shown on card)", "Proof Stat", "Pivot Line"],
    hints: ["Detected in transcript — spelling must match how prospects say it.", "A suggested line for the rep to say out loud to redirect the conversation."],
    required: "Competitor Name",
    list: { placeholder: "Your advantage vs this competitor...", item: "Real-time coaching" },
    optional: { label: "Pivot Line", value: "What do you value?" },
    dialog: (controller, card, onClose) => <CardDialog form={COMPETITOR_FORM} open card={card as never} controller={controller} saving={false} onClose={onClose} />,
    stored: (repository) => repository.listCompetitors() as never,
    added: { name: "needle", differentiators: ["Real-time coaching"], stat: "", pivot_line: "", product_id: null },
    edited: { name: "needle", differentiators: ["Real-time coaching"], stat: "", pivot_line: "What do you value?", product_id: null },
  },
];

describe("playbook card dialog", () => {
  it.each(ROWS)("adds, then edits, a $noun from its fields", async (row) => {
    installSqlHost();
    const repository = playbookRepository();
    const controller = new PlaybookController(repository);
    const onClose = vi.fn();
    const { rerender } = render(row.dialog(controller, null, onClose));
    const dialog = () => screen.getByRole("dialog");
    expect(within(dialog()).getByRole("heading").textContent).toBe(`Add ${row.noun}`);
    expect(within(dialog()).getByText(row.description.add)).toBeTruthy();
    expect([...dialog().querySelectorAll("label")].map((l) => l.textContent)).toEqual(row.labels);
    for (const hint of row.hints) expect(within(dialog()).getByText(hint)).toBeTruthy();

    // Both the required text and one list item are needed before saving.
    const add = within(dialog()).getByRole("button", { name: `Add ${row.noun}` }) as HTMLButtonElement;
    fireEvent.change(within(dialog()).getByLabelText(row.required), { target: { value: "  " } });
    const draft = within(dialog()).getByPlaceholderText(row.list.placeholder);
    fireEvent.change(draft, { target: { value: row.list.item } });
    fireEvent.keyDown(draft, { key: "Enter" });
    expect(add.disabled).toBe(true);
    fireEvent.change(within(dialog()).getByLabelText(row.required), { target: { value: "needle" } });
    expect(add.disabled).toBe(false);
    fireEvent.click(add);
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1), WAIT);
    const [made] = await row.stored(repository);
    expect(made).toMatchObject(row.added);

    rerender(row.dialog(controller, made, onClose));
    await waitFor(() => expect(within(dialog()).getByRole("heading").textContent).toBe(`Edit ${row.noun}`), WAIT);
    expect(within(dialog()).getByText(row.description.edit)).toBeTruthy();
    expect((within(dialog()).getByLabelText(row.required) as HTMLInputElement).value).toBe("needle");
    expect(within(dialog()).getByText(row.list.item)).toBeTruthy();
    fireEvent.change(within(dialog()).getByLabelText(row.optional.label), { target: { value: row.optional.value } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Update" }));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(2), WAIT);
    const all = await row.stored(repository);
    expect(all).toHaveLength(1);
    expect(all[0]).toMatchObject({ ...row.edited, id: made.id });
  }, 30_000);
});
