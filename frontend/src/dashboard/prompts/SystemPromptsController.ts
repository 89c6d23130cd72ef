// The system-prompt library and which prompt is the assistant's.
import * as data from "../../core/data/systemPrompts";
import type { SystemPrompt, SystemPromptFields } from "../../core/data/systemPrompts";
import { DEFAULT_SYSTEM_PROMPT, LEGACY_SELECTED_PROMPT_KEY, STORAGE_KEYS } from "../../core/settings/keys";
import { browserStorage } from "../../core/settings/storage";
import { Store } from "../../core/state/store";
import { attempt, followedBy, shown } from "../../core/state/attempt";

export interface SystemPromptsState {
  prompts: SystemPrompt[];
  isLoading: boolean;
  error: string | null;
  selectedPromptId: number | null;
}

export interface SystemPromptsDeps {
  list(): Promise<SystemPrompt[]>;
  insert(fields: { name: string; prompt: string }): Promise<SystemPrompt>;
  update(id: number, fields: SystemPromptFields): Promise<SystemPrompt>;
  remove(id: number): Promise<void>;
  storage: { getItem(k: string): string | null; setItem(k: string, v: string): void; removeItem(k: string): void };
  /** The window's settings store. */
  setSystemPrompt(text: string): void;
}

export function defaultPromptDeps(setSystemPrompt: (text: string) => void): SystemPromptsDeps {
  return {
    list: data.listSystemPrompts,
    insert: data.insertSystemPrompt,
    update: data.updateSystemPrompt,
    remove: data.deleteSystemPrompt,
    storage: browserStorage,
    setSystemPrompt,
  };
}


function storedId(text: string | null): number | null {
  if (text === null || !/^\d+$/.test(text.trim())) return null;
  return Number(text.trim());
}

/** Prompts whose name or text holds the search, letter case aside. */
export function filterPrompts(prompts: SystemPrompt[], search: string): SystemPrompt[] {
  const q = search.toLowerCase();
  return prompts.filter((p) => p.name.toLowerCase().includes(q) || p.prompt.toLowerCase().includes(q));
}

export class SystemPromptsController extends Store<SystemPromptsState> {
  constructor(private readonly deps: SystemPromptsDeps) {
    super({ prompts: [], isLoading: false, error: null, selectedPromptId: storedId(deps.storage.getItem(STORAGE_KEYS.SELECTED_SYSTEM_PROMPT_ID)) });
  }

  override start(): void {
    void this.refreshPrompts();
  }

  /** A stored choice that the library no longer holds falls back once the library is known. */
  private reconcile(): void {
    const { prompts, selectedPromptId } = this.state;
    if (selectedPromptId === null || prompts.length === 0) return;
    const chosen = prompts.find((p) => p.id === selectedPromptId);
    if (chosen) {
      this.deps.setSystemPrompt(chosen.prompt);
      return;
    }
    this.update({ selectedPromptId: null });
    this.deps.storage.removeItem(STORAGE_KEYS.SELECTED_SYSTEM_PROMPT_ID);
    if (!this.deps.storage.getItem(STORAGE_KEYS.SYSTEM_PROMPT)) {
      this.deps.setSystemPrompt(DEFAULT_SYSTEM_PROMPT);
      this.deps.storage.setItem(STORAGE_KEYS.SYSTEM_PROMPT, DEFAULT_SYSTEM_PROMPT);
    }
  }

  private readonly page = { show: (error: string) => this.update({ error }) };

  refreshPrompts = async (): Promise<void> => {
    this.update({ error: null });
    await attempt({ ...this.page, log: "Error fetching system prompts:", text: "Failed to fetch system prompts", busy: (isLoading) => this.update({ isLoading }) }, async () => {
      this.update({ prompts: await this.deps.list() });
    }).catch(shown);
    this.reconcile();
  };

  // A change clears the last failure, and answers once the library was read again.
  private readonly refreshingAfter = <T>(run: () => Promise<T>) => {
    this.update({ error: null });
    return followedBy(run, this.refreshPrompts);
  };

  createPrompt = (fields: { name: string; prompt: string }): Promise<SystemPrompt> =>
    attempt({ ...this.page, log: "Error creating system prompt:", text: "Failed to create system prompt" }, this.refreshingAfter(() => this.deps.insert(fields)));

  updatePrompt = (id: number, fields: SystemPromptFields): Promise<SystemPrompt> =>
    attempt({ ...this.page, log: "Error updating system prompt:", text: "Failed to update system prompt" }, this.refreshingAfter(() => this.deps.update(id, fields)));

  deletePrompt = (id: number): Promise<void> =>
    attempt({ ...this.page, log: "Error deleting system prompt:", text: "Failed to delete system prompt" }, this.refreshingAfter(() => this.deps.remove(id)));

  clearError = (): void => this.update({ error: null });

  handleSelectPrompt = (id: number): void => {
    const chosen = this.state.prompts.find((p) => p.id === id);
    if (!chosen) return;
    this.deps.setSystemPrompt(chosen.prompt);
    this.update({ selectedPromptId: id });
    this.deps.storage.setItem(STORAGE_KEYS.SYSTEM_PROMPT, chosen.prompt);
    this.deps.storage.setItem(STORAGE_KEYS.SELECTED_SYSTEM_PROMPT_ID, String(id));
    this.deps.storage.removeItem(LEGACY_SELECTED_PROMPT_KEY);
  };
}
