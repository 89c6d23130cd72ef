import { Plus, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Button } from "../../core/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../core/ui/dialog";
import { Input } from "../../core/ui/input";
import { Label } from "../../core/ui/label";
import { Textarea } from "../../core/ui/textarea";
import type { PlaybookController } from "./PlaybookController";
import type { Competitor, Objection } from "./repository";

const MAX_ITEMS = 5;
export const q = (t: string) => `"${t}"`;

type TextField<K> = { kind: "input" | "textarea"; key: K; name: string; required?: boolean; hint?: string; placeholder: string };
type ListField<K> = { kind: "list"; key: K; name: string; required?: boolean; placeholder: string; marker: (i: number) => string };
type Values = Record<string, string | string[]>;
type FieldOf<V extends Values> = { [K in keyof V & string]: V[K] extends string[] ? ListField<K> : TextField<K> }[keyof V & string];

/** What a card dialog asks for, in order; a required field must be filled before saving. */
export interface CardForm<C extends V & { id: string }, V extends Values> {
  noun: string;
  addText: string;
  editText: string;
  fields: FieldOf<V>[];
  save: (controller: PlaybookController, card: C | null, values: V) => Promise<unknown>;
}

type ObjectionValues = Pick<Objection, "trigger_phrase" | "label" | "rebuttals">;
type CompetitorValues = Pick<Competitor, "name" | "differentiators" | "stat" | "pivot_line">;

export const OBJECTION_FORM: CardForm<Objection, ObjectionValues> = {
  noun: "Objection",
  addText: "Add a phrase you hear from prospects and your best rebuttals.",
  editText: "Update this objection trigger and rebuttals.",
  fields: [
    { kind: "input", key: "trigger_phrase", name: "Trigger Phrase", required: true, hint: "The exact phrase or words that trigger this card during a call.", placeholder: `e.g. ${q("too expensive")} or ${q("not the right time")}` },
    { kind: "input", key: "label", name: "Card Label", hint: "Short name shown on the card header in the overlay.", placeholder: `e.g. ${q("Price Objection")}` },
    { kind: "list", key: "rebuttals", name: "Rebuttals", required: true, placeholder: "Type a rebuttal and press Enter...", marker: (i) => `${i + 1}.` },
  ],
  save: (controller, card, values) =>
    card ? controller.editObjection(card.id, { ...values, product_id: card.product_id }) : controller.addObjection({ ...values, product_id: null }),
};

export const COMPETITOR_FORM: CardForm<Competitor, CompetitorValues> = {
  noun: "Competitor",
  addText: "Add a competitor and your strongest differentiators against them.",
  editText: "Update this competitor's battle card.",
  fields: [
    { kind: "input", key: "name", name: "Competitor Name", required: true, hint: "Detected in transcript — spelling must match how prospects say it.", placeholder: `e.g. ${q("Gong")}, ${q("HubSpot")}, ${q("Salesforce")}` },
    { kind: "list", key: "differentiators", name: "Differentiators", required: true, placeholder: "Your advantage vs this competitor...", marker: () => "✓" },
    { kind: "input", key: "stat", name: "Proof Stat", placeholder: `e.g. ${q("Customers switching from Gong save $1,400/user/year")}` },
    { kind: "textarea", key: "pivot_line", name: "Pivot Line", hint: "A suggested line for the rep to say out loud to redirect the conversation.", placeholder: `e.g. ${q("What specifically do you value about their offering?")}` },
  ],
  save: (controller, card, values) =>
    card ? controller.editCompetitor(card.id, { ...values, product_id: card.product_id }) : controller.addCompetitor({ ...values, product_id: null }),
};

const labelOf = (f: { name: string; required?: boolean }) => (f.required ? `${f.name} *` : f.name);

function valuesOf<V extends Values>(fields: readonly FieldOf<V>[], card: V | null): V {
  return Object.fromEntries(fields.map((f) => [f.key, card ? card[f.key] : f.kind === "list" ? [] : ""])) as V;
}

function filled(value: string | string[]): boolean {
  return typeof value === "string" ? value.trim() !== "" : value.length > 0;
}

function ItemList({ items, setItems, placeholder, counterLabel, marker }: { items: string[]; setItems: (l: string[]) => void; placeholder: string; counterLabel: string; marker: (i: number) => string }) {
  const [draft, setDraft] = useState("");
  const full = items.length >= MAX_ITEMS;
  const add = () => {
    const t = draft.trim();
    if (!t || full) return;
    setItems([...items, t]);
    setDraft("");
  };
  return (
    <div className="flex flex-col gap-2">
      <Label>
        {counterLabel} <span className="text-xs font-normal text-muted-foreground">({items.length}/5 — top 3 shown on card)</span>
      </Label>
      <div className="flex gap-2">
        <Input
          value={draft}
          disabled={full}
          placeholder={placeholder}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              add();
            }
          }}
        />
        <Button variant="outline" size="icon" aria-label="Add" disabled={full} onClick={add}>
          <Plus />
        </Button>
      </div>
      <ol className="flex flex-col gap-1">
        {items.map((t, i) => (
          <li key={i} className="flex items-center gap-2 text-sm">
            <span className="text-muted-foreground">{marker(i)}</span>
            <span className="flex-1">{t}</span>
            <Button variant="ghost" size="icon" aria-label={`Remove ${t}`} onClick={() => setItems(items.filter((_, j) => j !== i))}>
              <X />
            </Button>
          </li>
        ))}
      </ol>
    </div>
  );
}

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1.5">
      <Label>{label}</Label>
      {children}
      {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
    </div>
  );
}

function DialogFooter({ onCancel, onSave, canSave, saving, editing, addLabel }: { onCancel: () => void; onSave: () => void; canSave: boolean; saving: boolean; editing: boolean; addLabel: string }) {
  return (
    <div className="flex justify-end gap-2">
      <Button variant="outline" onClick={onCancel}>
        Cancel
      </Button>
      <Button disabled={!canSave || saving} onClick={onSave}>
        {saving ? (editing ? "Updating..." : "Adding...") : editing ? "Update" : addLabel}
      </Button>
    </div>
  );
}

export interface CardDialogProps<C extends V & { id: string }, V extends Values> {
  form: CardForm<C, V>;
  open: boolean;
  card: C | null;
  onClose: () => void;
  controller: PlaybookController;
  saving: boolean;
}

export function CardDialog<C extends V & { id: string }, V extends Values>({ form, open, card, onClose, controller, saving }: CardDialogProps<C, V>) {
  const [values, setValues] = useState<V>(() => valuesOf(form.fields, null));
  useEffect(() => {
    if (open) setValues(valuesOf(form.fields, card));
  }, [open, card, form]);
  const set = (key: string, value: string | string[]) => setValues((v) => ({ ...v, [key]: value }));
  const save = async () => {
    try {
      await form.save(controller, card, values);
      onClose();
    } catch {
      /* the message is in the controller's error */
    }
  };
  const canSave = form.fields.every((f) => !f.required || filled(values[f.key]));
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <DialogTitle>{`${card ? "Edit" : "Add"} ${form.noun}`}</DialogTitle>
        <DialogDescription>{card ? form.editText : form.addText}</DialogDescription>
        {form.fields.map((f) => {
          if (f.kind === "list") {
            return <ItemList key={f.key} items={values[f.key] as string[]} setItems={(items) => set(f.key, items)} placeholder={f.placeholder} counterLabel={labelOf(f)} marker={f.marker} />;
          }
          const Control = f.kind === "textarea" ? Textarea : Input;
          return (
            <Field key={f.key} label={labelOf(f)} hint={f.hint}>
              <Control aria-label={f.name} value={values[f.key] as string} placeholder={f.placeholder} onChange={(e) => set(f.key, e.target.value)} />
            </Field>
          );
        })}
        <DialogFooter onCancel={onClose} onSave={() => void save()} canSave={canSave} saving={saving} editing={!!card} addLabel={`Add ${form.noun}`} />
      </DialogContent>
    </Dialog>
  );
}
