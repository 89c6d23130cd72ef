import { Check, MoreHorizontal, Plus, Search, Sparkles } from "lucide-react";
import { useState } from "react";
import { useAppStore } from "../../core/app/AppProvider";
import type { SystemPrompt } from "../../core/data/systemPrompts";
import { Button } from "../../core/ui/button";
import { cn } from "../../core/ui/cn";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../core/ui/dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../core/ui/dropdown-menu";
import { Input } from "../../core/ui/input";
import { Label } from "../../core/ui/label";
import { Popover, PopoverContent, PopoverTrigger } from "../../core/ui/popover";
import { Textarea } from "../../core/ui/textarea";
import { DeleteConfirmDialog } from "../../core/views/DeleteConfirmDialog";
import { EmptyState } from "../../core/views/EmptyState";
import { PageLayout } from "../../core/views/PageLayout";
import { useController } from "../../core/state/hooks";
import { generateSystemPrompt } from "./generate";
import { SystemPromptsController, defaultPromptDeps, filterPrompts } from "./SystemPromptsController";

interface EditorFields {
  id?: number;
  name: string;
  prompt: string;
}

function GeneratePromptBox({ onGenerated }: { onGenerated: (name: string, prompt: string) => void }) {
  const [open, setOpen] = useState(false);
  const [description, setDescription] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const generate = async () => {
    setError(null);
    setBusy(true);
    const r = await generateSystemPrompt(description);
    setBusy(false);
    if (r.ok === true) {
      onGenerated(r.name, r.prompt);
      setOpen(false);
      setDescription("");
    } else if (r.ok === false) {
      setError(r.message);
    }
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" aria-label="Generate with AI">
          <Sparkles /> Generate with AI
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-96" data-view="GeneratePromptBox">
        <div className="flex flex-col gap-3">
          <div>
            <h4 className="text-sm font-semibold">Generate a system prompt</h4>
            <p className="text-xs text-muted-foreground">Describe the AI behavior you want, and we'll generate a prompt for you.</p>
          </div>
          <Textarea
            aria-label="Describe the AI behavior"
            placeholder="e.g., I want an AI that helps me with code reviews and focuses on best practices..."
            className="min-h-[100px]"
            value={description}
            disabled={busy}
            onChange={(e) => {
              setDescription(e.target.value);
              setError(null);
            }}
          />
          {error && (
            <p role="alert" className="text-xs text-destructive" data-generate-error="">
              {error}
            </p>
          )}
          <Button size="sm" disabled={!description.trim() || busy} onClick={() => void generate()}>
            {busy ? "Generating..." : "Generate"}
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
}

function PromptEditorDialog({
  open,
  fields,
  onFields,
  onClose,
  onSave,
}: {
  open: boolean;
  fields: EditorFields;
  onFields: (f: EditorFields) => void;
  onClose: () => void;
  onSave: () => Promise<void>;
}) {
  const [saving, setSaving] = useState(false);
  const editing = fields.id !== undefined;
  const save = async () => {
    setSaving(true);
    try {
      await onSave();
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={(o) => !o && !saving && onClose()}>
      <DialogContent className="flex max-h-[85vh] max-w-[600px] flex-col" data-view="PromptEditorDialog">
        <div className="flex items-start justify-between gap-4 pr-6">
          <div className="flex flex-col gap-1">
            <DialogTitle>{editing ? "Edit System Prompt" : "Create System Prompt"}</DialogTitle>
            <DialogDescription>{editing ? "Update your system prompt details below." : "Define a new AI behavior and personality."}</DialogDescription>
          </div>
          <GeneratePromptBox onGenerated={(name, prompt) => onFields({ ...fields, name, prompt })} />
        </div>
        <div className="flex flex-col gap-4 overflow-y-auto">
          <div className="flex flex-col gap-2">
            <Label htmlFor="prompt-name">Name</Label>
            <Input
              id="prompt-name"
              placeholder="e.g., Code Review Expert, Creative Writer..."
              value={fields.name}
              disabled={saving}
              onChange={(e) => onFields({ ...fields, name: e.target.value })}
            />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="prompt-text">System Prompt</Label>
            <Textarea
              id="prompt-text"
              placeholder="You are a helpful AI assistant. Be concise, accurate, and friendly in your responses..."
              className="min-h-[200px] max-h-[400px]"
              value={fields.prompt}
              disabled={saving}
              onChange={(e) => onFields({ ...fields, prompt: e.target.value })}
            />
            <p className="text-xs text-muted-foreground">💡 Tip: Be specific about tone, expertise level, and response format</p>
          </div>
        </div>
        <div className="flex justify-end gap-2">
          <Button variant="outline" disabled={saving} onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={saving || !fields.name.trim() || !fields.prompt.trim()} onClick={() => void save()}>
            {editing ? (saving ? "Updating..." : "Update") : saving ? "Creating..." : "Create"}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

function DeletePromptDialog({ prompt, onClose, onDelete }: { prompt: SystemPrompt | null; onClose: () => void; onDelete: () => Promise<void> }) {
  return (
    <DeleteConfirmDialog
      open={prompt !== null}
      showClose={false}
      data-view="DeletePromptDialog"
      title="Delete System Prompt"
      question={`Are you sure you want to delete "${prompt?.name ?? ""}"?`}
      note="This action cannot be undone. This will permanently delete the system prompt from the database."
      onClose={onClose}
      onDelete={onDelete}
      onFailure={(e) => console.error("Failed to delete system prompt:", e)}
    />
  );
}

const EMPTY: EditorFields = { name: "", prompt: "" };

export function SystemPromptsPage() {
  const { setSystemPrompt } = useAppStore();
  const [state, controller] = useController(() => new SystemPromptsController(defaultPromptDeps(setSystemPrompt)));
  const [search, setSearch] = useState("");
  const [editorOpen, setEditorOpen] = useState(false);
  const [fields, setFields] = useState<EditorFields>(EMPTY);
  const [deleting, setDeleting] = useState<SystemPrompt | null>(null);
  const shown = [...filterPrompts(state.prompts, search)].reverse();

  const save = async () => {
    controller.clearError();
    try {
      if (fields.id !== undefined) {
        await controller.updatePrompt(fields.id, { name: fields.name, prompt: fields.prompt });
      } else {
        const created = await controller.createPrompt({ name: fields.name, prompt: fields.prompt });
        controller.handleSelectPrompt(created.id);
      }
      setFields(EMPTY);
      setEditorOpen(false);
    } catch (e) {
      console.error("Failed to save prompt:", e);
    }
  };

  const remove = async () => {
    if (!deleting) return;
    await controller.deletePrompt(deleting.id);
    setFields(EMPTY);
  };

  return (
    <div data-view="SystemPromptsPage" className="h-full">
      <PageLayout title="System Prompts" description="Manage your AI behavior profiles and create new ones">
        {state.error && (
          <div role="alert" className="rounded-md border border-red-500/40 bg-red-500/10 p-3 text-sm text-red-600" data-prompts-error="">
            {state.error}
          </div>
        )}
        <div className="flex items-center gap-2">
          <div className="relative flex-1">
            <Search className="absolute left-2.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden="true" />
            <Input className="pl-8" placeholder="Search system prompts..." aria-label="Search system prompts" value={search} onChange={(e) => setSearch(e.target.value)} />
          </div>
          <Button
            onClick={() => {
              setFields(EMPTY);
              setEditorOpen(true);
            }}
          >
            <Plus /> Create New
          </Button>
        </div>
        {shown.length === 0 ? (
          <EmptyState title="No prompts found" description="Create a new prompt to get started" isLoading={state.isLoading} />
        ) : (
          <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4">
            {shown.map((p) => {
              const chosen = p.id === state.selectedPromptId;
              return (
                <div
                  key={p.id}
                  role="button"
                  tabIndex={0}
                  data-prompt-card={p.id}
                  data-selected={chosen ? "true" : undefined}
                  className={cn("relative flex cursor-pointer flex-col gap-2 rounded-lg border p-4 text-left transition-colors", chosen ? "border-primary bg-primary/5" : "hover:bg-accent/50")}
                  onClick={() => controller.handleSelectPrompt(p.id)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" || e.key === " ") controller.handleSelectPrompt(p.id);
                  }}
                >
                  {chosen && <Check className="absolute right-3 top-3 size-4 text-green-500" aria-label="Selected" />}
                  <h3 className="truncate pr-6 font-medium">{p.name}</h3>
                  <p className="line-clamp-3 text-sm text-muted-foreground">{p.prompt}</p>
                  <div className="mt-auto flex items-center justify-between pt-2">
                    <span className="text-xs text-muted-foreground">{p.created_at}</span>
                    <div onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
                      <DropdownMenu>
                        <DropdownMenuTrigger asChild>
                          <Button variant="ghost" size="icon" aria-label="Prompt actions">
                            <MoreHorizontal />
                          </Button>
                        </DropdownMenuTrigger>
                        <DropdownMenuContent align="end">
                          <DropdownMenuItem
                            onSelect={() => {
                              setFields({ id: p.id, name: p.name, prompt: p.prompt });
                              setEditorOpen(true);
                            }}
                          >
                            Edit
                          </DropdownMenuItem>
                          <DropdownMenuItem className="text-destructive" onSelect={() => setDeleting(p)}>
                            Delete
                          </DropdownMenuItem>
                        </DropdownMenuContent>
                      </DropdownMenu>
                    </div>
                  </div>
                </div>
              );
            })}
          </div>
        )}
      </PageLayout>
      <PromptEditorDialog open={editorOpen} fields={fields} onFields={setFields} onClose={() => setEditorOpen(false)} onSave={save} />
      <DeletePromptDialog prompt={deleting} onClose={() => setDeleting(null)} onDelete={remove} />
    </div>
  );
}
