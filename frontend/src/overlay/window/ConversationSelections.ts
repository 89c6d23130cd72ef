// The dashboard opens a conversation in the bar by writing its id and the time under
// CONVERSATION_SELECTED_KEY. The bar's page may not have loaded yet (it loads once the
// dashboard's content is painted, or with the click that shows the bar), or may be reloading, so
// the write can come before the page listens: the page then takes it as it starts. A selection an earlier run left is never opened again, nor one this window took before
// its page reloaded.
import { runStartedAt } from "../../core/host";
import { CONVERSATION_SELECTED_KEY } from "../../core/settings/keys";
import { browserStorage, windowSessionStorage, type SettingsStorage } from "../../core/settings/storage";

export type SelectionListener = (value: string) => void;

export interface SelectionSources {
  /** Shared with the dashboard, which writes the selections. */
  storage: SettingsStorage;
  /** This window's own memory: it outlives a reload of the page, not the run. */
  taken: Pick<SettingsStorage, "getItem" | "setItem">;
  /** When this run began (ms since the epoch); unknown: nothing written earlier is taken. */
  runStartedAt: () => number | undefined;
}

/** Where the window keeps the last selection it took. */
export const TAKEN_SELECTION_KEY = "Halvora-conversation-taken";

function writtenAt(value: string): number | undefined {
  try {
    const at = (JSON.parse(value) as { timestamp?: unknown } | null)?.timestamp;
    return typeof at === "number" ? at : undefined;
  } catch {
    return undefined;
  }
}

/** The selections for the views of one page; each view hears each selection once. */
export class ConversationSelections {
  private readonly listeners = new Map<string, SelectionListener>();
  /** The latest selection this page took, and the one each view was last handed. */
  private current: string | null = null;
  private readonly given = new Map<string, string>();
  private started = false;
  private off: (() => void) | undefined;

  constructor(private readonly sources: SelectionSources) {}

  /**
   * `view` hears every later selection and, shortly after it subscribes, the latest one this page
   * took that it has not heard yet (the one written before the page listened, at first).
   */
  subscribe(view: string, listener: SelectionListener): () => void {
    if (!this.started) {
      this.started = true;
      this.current = this.writtenBeforeThePageListened();
    }
    this.listeners.set(view, listener);
    this.off ??= this.sources.storage.subscribe((key, value) => {
      if (key === CONVERSATION_SELECTED_KEY && value !== null) this.take(value);
    });
    const latest = this.current;
    if (latest !== null) queueMicrotask(() => this.hand(view, latest));
    return () => {
      if (this.listeners.get(view) !== listener) return;
      this.listeners.delete(view);
      if (this.listeners.size > 0) return;
      this.off?.();
      this.off = undefined;
    };
  }

  private writtenBeforeThePageListened(): string | null {
    const { storage, taken } = this.sources;
    const value = storage.getItem(CONVERSATION_SELECTED_KEY);
    if (value === null || value === taken.getItem(TAKEN_SELECTION_KEY)) return null;
    const started = this.sources.runStartedAt();
    const at = writtenAt(value);
    if (started === undefined || at === undefined || at < started) return null;
    taken.setItem(TAKEN_SELECTION_KEY, value);
    return value;
  }

  private take(value: string): void {
    this.current = value;
    this.sources.taken.setItem(TAKEN_SELECTION_KEY, value);
    for (const view of [...this.listeners.keys()]) this.hand(view, value);
  }

  private hand(view: string, value: string): void {
    const listener = this.listeners.get(view);
    if (!listener || this.current !== value || this.given.get(view) === value) return;
    this.given.set(view, value);
    listener(value);
  }
}

/** Selections over `storage`, with a memory of their own that lasts as long as they do. */
export function selectionsOver(storage: SettingsStorage): ConversationSelections {
  const memory = new Map<string, string>();
  return new ConversationSelections({
    storage,
    taken: { getItem: (key) => memory.get(key) ?? null, setItem: (key, value) => void memory.set(key, value) },
    runStartedAt,
  });
}

let pageSelections: ConversationSelections | undefined;

/** The selections of this page's window. */
export function conversationSelections(): ConversationSelections {
  pageSelections ??= new ConversationSelections({ storage: browserStorage, taken: windowSessionStorage, runStartedAt });
  return pageSelections;
}
