import { MoreVertical, Plus } from "lucide-react";
import { useState } from "react";
import { Badge } from "../../core/ui/badge";
import { Button } from "../../core/ui/button";
import { Card, CardContent } from "../../core/ui/card";
import { cn } from "../../core/ui/cn";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../core/ui/dropdown-menu";
import { Switch } from "../../core/ui/switch";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "../../core/ui/tabs";
import { Tooltip, TooltipContent, TooltipTrigger } from "../../core/ui/tooltip";
import { DeleteConfirmDialog } from "../../core/views/DeleteConfirmDialog";
import { PageLayout } from "../../core/views/PageLayout";
import { useController } from "../../core/state/hooks";
import { CardDialog, COMPETITOR_FORM, OBJECTION_FORM, q } from "./CardDialog";
import { PlaybookController } from "./PlaybookController";
import type { Competitor, Objection } from "./repository";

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
        <CardDialog form={OBJECTION_FORM} open={objDialog.open} card={objDialog.card} controller={controller} saving={state.isSaving} onClose={() => setObjDialog({ open: false, card: null })} />
        <CardDialog form={COMPETITOR_FORM} open={compDialog.open} card={compDialog.card} controller={controller} saving={state.isSaving} onClose={() => setCompDialog({ open: false, card: null })} />
        <DeletePlaybookItemDialog pending={pending} controller={controller} onClose={() => setPending(null)} />
      </PageLayout>
    </div>
  );
}
