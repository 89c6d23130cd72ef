import { MoreVertical, Plus, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Badge } from "../../core/ui/badge";
import { Button } from "../../core/ui/button";
import { Card, CardContent } from "../../core/ui/card";
import { cn } from "../../core/ui/cn";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../core/ui/dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../core/ui/dropdown-menu";
import { Input } from "../../core/ui/input";
import { Label } from "../../core/ui/label";
import { Switch } from "../../core/ui/switch";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "../../core/ui/tabs";
import { Textarea } from "../../core/ui/textarea";
import { Tooltip, TooltipContent, TooltipTrigger } from "../../core/ui/tooltip";
import { PageLayout } from "../../core/views/PageLayout";
import { useController } from "../../dashboard/settings/controller";
import { PlaybookController } from "./PlaybookController";
import type { Competitor, Objection } from "./store";
import { DeleteConfirmDialog } from "../../core/views/DeleteConfirmDialog";

const MAX_ITEMS = 5;
const q = (t: string) => `"${t}"`;
const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

function CardSwitch({ enabled, onToggle, name }: { enabled: boolean; onToggle: () => void; name: string }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span>
          <Switch className="scale-75" aria-label={`${enabled ? "Disable" : "Enable"} ${name}`} checked={enabled} onCheckedChange={onToggle} />
        </span>
      </TooltipTrigger>
      <TooltipContent>{enabled ? "Disable" : "Enable"}</TooltipContent>
    </Tooltip>
  );
}

function CardMenu({ onEdit, onDelete }: { onEdit: () => void; onDelete: () => void }) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="icon" aria-label="Card actions">
          <MoreVertical />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuItem onSelect={onEdit}>Edit</DropdownMenuItem>
        <DropdownMenuItem onSelect={onDelete}>Delete</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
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

function ObjectionDialog({ open, card, onClose, controller, saving }: { open: boolean; card: Objection | null; onClose: () => void; controller: PlaybookController; saving: boolean }) {
  const [trigger, setTrigger] = useState("");
  const [label, setLabel] = useState("");
  const [rebuttals, setRebuttals] = useState<string[]>([]);
  useEffect(() => {
    if (!open) return;
    setTrigger(card?.trigger_phrase ?? "");
    setLabel(card?.label ?? "");
    setRebuttals(card?.rebuttals ?? []);
  }, [open, card]);
  const save = async () => {
    const fields = { trigger_phrase: trigger, label, rebuttals, product_id: card ? card.product_id : null };
    try {
      if (card) await controller.editObjection(card.id, fields);
      else await controller.addObjection(fields);
      onClose();
    } catch {
      /* the message is in the controller's error */
    }
  };
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <DialogTitle>{card ? "Edit Objection" : "Add Objection"}</DialogTitle>
        <DialogDescription>{card ? "Update this objection trigger and rebuttals." : "Add a phrase you hear from prospects and your best rebuttals."}</DialogDescription>
        <Field label="Trigger Phrase *" hint="The exact phrase or words that trigger this card during a call.">
          <Input aria-label="Trigger Phrase" value={trigger} placeholder={`e.g. ${q("too expensive")} or ${q("not the right time")}`} onChange={(e) => setTrigger(e.target.value)} />
        </Field>
        <Field label="Card Label" hint="Short name shown on the card header in the overlay.">
          <Input aria-label="Card Label" value={label} placeholder={`e.g. ${q("Price Objection")}`} onChange={(e) => setLabel(e.target.value)} />
        </Field>
        <ItemList items={rebuttals} setItems={setRebuttals} placeholder="Type a rebuttal and press Enter..." counterLabel="Rebuttals *" marker={(i) => `${i + 1}.`} />
        <DialogFooter onCancel={onClose} onSave={() => void save()} canSave={trigger.trim() !== "" && rebuttals.length > 0} saving={saving} editing={!!card} addLabel="Add Objection" />
      </DialogContent>
    </Dialog>
  );
}

function CompetitorDialog({ open, card, onClose, controller, saving }: { open: boolean; card: Competitor | null; onClose: () => void; controller: PlaybookController; saving: boolean }) {
  const [name, setName] = useState("");
  const [diffs, setDiffs] = useState<string[]>([]);
  const [stat, setStat] = useState("");
  const [pivot, setPivot] = useState("");
  useEffect(() => {
    if (!open) return;
    setName(card?.name ?? "");
    setDiffs(card?.differentiators ?? []);
    setStat(card?.stat ?? "");
    setPivot(card?.pivot_line ?? "");
  }, [open, card]);
  const save = async () => {
    const fields = { name, differentiators: diffs, stat, pivot_line: pivot, product_id: card ? card.product_id : null };
    try {
      if (card) await controller.editCompetitor(card.id, fields);
      else await controller.addCompetitor(fields);
      onClose();
    } catch {
      /* the message is in the controller's error */
    }
  };
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <DialogTitle>{card ? "Edit Competitor" : "Add Competitor"}</DialogTitle>
        <DialogDescription>{card ? "Update this competitor's battle card." : "Add a competitor and your strongest differentiators against them."}</DialogDescription>
        <Field label="Competitor Name *" hint="Detected in transcript — spelling must match how prospects say it.">
          <Input aria-label="Competitor Name" value={name} placeholder={`e.g. ${q("Gong")}, ${q("HubSpot")}, ${q("Salesforce")}`} onChange={(e) => setName(e.target.value)} />
        </Field>
        <ItemList items={diffs} setItems={setDiffs} placeholder="Your advantage vs this competitor..." counterLabel="Differentiators *" marker={() => "✓"} />
        <Field label="Proof Stat">
          <Input aria-label="Proof Stat" value={stat} placeholder={`e.g. ${q("Customers switching from Gong save $1,400/user/year")}`} onChange={(e) => setStat(e.target.value)} />
        </Field>
        <Field label="Pivot Line" hint="A suggested line for the rep to say out loud to redirect the conversation.">
          <Textarea aria-label="Pivot Line" value={pivot} placeholder={`e.g. ${q("What specifically do you value about their offering?")}`} onChange={(e) => setPivot(e.target.value)} />
        </Field>
        <DialogFooter onCancel={onClose} onSave={() => void save()} canSave={name.trim() !== "" && diffs.length > 0} saving={saving} editing={!!card} addLabel="Add Competitor" />
      </DialogContent>
    </Dialog>
  );
}

type Pending = { kind: "objection"; card: Objection } | { kind: "competitor"; card: Competitor } | null;

function DeletePlaybookItemDialog({ pending, onClose, controller }: { pending: Pending; onClose: () => void; controller: PlaybookController }) {
  const name = !pending ? "" : pending.kind === "objection" ? pending.card.label || pending.card.trigger_phrase : pending.card.name;
  const remove = async () => {
    if (!pending) return;
    if (pending.kind === "objection") await controller.removeObjection(pending.card.id);
    else await controller.removeCompetitor(pending.card.id);
  };
  return (
    <DeleteConfirmDialog
      open={pending !== null}
      title={pending?.kind === "competitor" ? "Delete Competitor" : "Delete Objection"}
      question={`Are you sure you want to delete ${q(name)}?`}
      note="This action cannot be undone. This card will no longer appear during live calls."
      onClose={onClose}
      onDelete={remove}
      onFailure={(e) => console.error("Failed to delete:", e)}
    />
  );
}

function ObjectionCard({ card, controller, onEdit, onDelete }: { card: Objection; controller: PlaybookController; onEdit: () => void; onDelete: () => void }) {
  const more = card.rebuttals.length - 2;
  return (
    <Card className={cn(!card.is_enabled && "opacity-50")} data-testid="objection-card">
      <CardContent className="flex flex-col gap-2">
        <div className="flex items-start justify-between gap-2">
          <span className="rounded bg-red-500/10 px-2 py-0.5 text-xs text-red-600">{q(card.trigger_phrase)}</span>
          <div className="flex items-center">
            <CardSwitch name={card.label || card.trigger_phrase} enabled={card.is_enabled} onToggle={() => void controller.toggleObjectionEnabled(card.id).catch(() => {})} />
            <CardMenu onEdit={onEdit} onDelete={onDelete} />
          </div>
        </div>
        <h3 className="font-semibold">{card.label}</h3>
        {card.rebuttals.slice(0, 2).map((r, i) => (
          <p key={i} className="truncate text-sm">
            {i + 1}. {r}
          </p>
        ))}
        {more > 0 && <p className="text-xs text-muted-foreground">+{more} more rebuttals</p>}
        <p className="text-xs text-muted-foreground">{plural(card.rebuttals.length, "rebuttal")}</p>
      </CardContent>
    </Card>
  );
}

function CompetitorCard({ card, controller, onEdit, onDelete }: { card: Competitor; controller: PlaybookController; onEdit: () => void; onDelete: () => void }) {
  const more = card.differentiators.length - 2;
  return (
    <Card className={cn(!card.is_enabled && "opacity-50")} data-testid="competitor-card">
      <CardContent className="flex flex-col gap-2">
        <div className="flex items-start justify-between gap-2">
          <span className="rounded bg-blue-500/10 px-2 py-0.5 text-xs text-blue-600">{card.name}</span>
          <div className="flex items-center">
            <CardSwitch name={card.name} enabled={card.is_enabled} onToggle={() => void controller.toggleCompetitorEnabled(card.id).catch(() => {})} />
            <CardMenu onEdit={onEdit} onDelete={onDelete} />
          </div>
        </div>
        {card.differentiators.slice(0, 2).map((d, i) => (
          <p key={i} className="truncate text-sm">
            ✓ {d}
          </p>
        ))}
        {more > 0 && <p className="text-xs text-muted-foreground">+{more} more differentiators</p>}
        {card.stat && <p className="text-sm">📊 {card.stat}</p>}
        {card.pivot_line && <p className="text-xs italic text-muted-foreground">{q(card.pivot_line)}</p>}
      </CardContent>
    </Card>
  );
}

function TabHeader({ line, button, onAdd }: { line: string; button: string; onAdd: () => void }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <p className="text-sm text-muted-foreground" data-testid="tab-line">
        {line}
      </p>
      <Button size="sm" onClick={onAdd}>
        <Plus /> {button}
      </Button>
    </div>
  );
}

function Empty({ title, line }: { title: string; line: string }) {
  return (
    <div className="flex flex-col items-center gap-1 rounded-lg border border-dashed p-8 text-center">
      <p className="font-medium">{title}</p>
      <p className="text-sm text-muted-foreground">{line}</p>
    </div>
  );
}

export function PlaybookPage() {
  const [state, controller] = useController(() => new PlaybookController());
  const [objDialog, setObjDialog] = useState<{ open: boolean; card: Objection | null }>({ open: false, card: null });
  const [compDialog, setCompDialog] = useState<{ open: boolean; card: Competitor | null }>({ open: false, card: null });
  const [pending, setPending] = useState<Pending>(null);
  const activeObj = state.objections.filter((o) => o.is_enabled).length;
  const activeComp = state.competitors.filter((c) => c.is_enabled).length;
  return (
    <div data-view="PlaybookPage" className="h-full">
      <PageLayout title="Playbook" description="Manage your live call cards — objection rebuttals and competitor battle cards">
        {state.error && (
          <div className="rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive" role="alert">
            {state.error}
          </div>
        )}
        <Tabs defaultValue="objections">
          <TabsList>
            <TabsTrigger value="objections">
              Objections{state.objections.length > 0 && <Badge variant="secondary">{state.objections.length}</Badge>}
            </TabsTrigger>
            <TabsTrigger value="competitors">
              Competitors{state.competitors.length > 0 && <Badge variant="secondary">{state.competitors.length}</Badge>}
            </TabsTrigger>
          </TabsList>
          <TabsContent value="objections" className="flex flex-col gap-4">
            {state.isLoading ? (
              <p className="text-sm text-muted-foreground">Loading...</p>
            ) : (
              <>
                <TabHeader
                  line={state.objections.length === 0 ? "Add objections you hear on calls — the AI will surface rebuttals instantly." : `${plural(state.objections.length, "objection")} — ${activeObj} active`}
                  button="Add Objection"
                  onAdd={() => setObjDialog({ open: true, card: null })}
                />
                {state.objections.length === 0 ? (
                  <Empty title="No objections yet" line={`Add common objections like ${q("too expensive")} or ${q("not the right time")}`} />
                ) : (
                  <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
                    {state.objections.map((o) => (
                      <ObjectionCard key={o.id} card={o} controller={controller} onEdit={() => setObjDialog({ open: true, card: o })} onDelete={() => setPending({ kind: "objection", card: o })} />
                    ))}
                  </div>
                )}
              </>
            )}
          </TabsContent>
          <TabsContent value="competitors" className="flex flex-col gap-4">
            {state.isLoading ? (
              <p className="text-sm text-muted-foreground">Loading...</p>
            ) : (
              <>
                <TabHeader
                  line={
                    state.competitors.length === 0
                      ? "Add competitors you go up against — battle cards pop up the moment they're mentioned."
                      : `${plural(state.competitors.length, "competitor")} — ${activeComp} active`
                  }
                  button="Add Competitor"
                  onAdd={() => setCompDialog({ open: true, card: null })}
                />
                {state.competitors.length === 0 ? (
                  <Empty title="No competitors yet" line={`Add competitors like ${q("Gong")} or ${q("Salesforce")} to auto-show battle cards`} />
                ) : (
                  <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
                    {state.competitors.map((c) => (
                      <CompetitorCard key={c.id} card={c} controller={controller} onEdit={() => setCompDialog({ open: true, card: c })} onDelete={() => setPending({ kind: "competitor", card: c })} />
                    ))}
                  </div>
                )}
              </>
            )}
          </TabsContent>
        </Tabs>
        <ObjectionDialog open={objDialog.open} card={objDialog.card} controller={controller} saving={state.isSaving} onClose={() => setObjDialog({ open: false, card: null })} />
        <CompetitorDialog open={compDialog.open} card={compDialog.card} controller={controller} saving={state.isSaving} onClose={() => setCompDialog({ open: false, card: null })} />
        <DeletePlaybookItemDialog pending={pending} controller={controller} onClose={() => setPending(null)} />
      </PageLayout>
    </div>
  );
}
