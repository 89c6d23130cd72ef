// The call list's state (list, export, delete with confirmation, open in the overlay) and the copy
// button's: plain classes that views subscribe to.
import type { Unlisten } from "../host";
import { onHostEventEffect, windows } from "../host/commands";
import { CONVERSATION_SELECTED_KEY } from "../settings/keys";
import { browserStorage, type SettingsStorage } from "../settings/storage";
import { conversationFileName, conversationToMarkdown, deleteConversation, listConversationSummaries, type Conversation, type ConversationSummary } from "./conversations";

export const FEEDBACK_RESET_MS = 1000;
const OVERLAY_OPEN_WAIT_MS = 300;
const FIRST_PAGE = 50;

type Listener = () => void;

class Observable {
  private listeners = new Set<Listener>();
  subscribe = (l: Listener): (() => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };
  protected changed(): void {
    for (const l of [...this.listeners]) l();
  }
}

export interface ConversationListState {
  /** The list shows titles, times and counts, so it reads no message texts. */
  conversations: ConversationSummary[];
  isLoading: boolean;
  search: string;
  deleteConfirm: string | null;
  isDownloaded: boolean;
  isAttached: boolean;
}

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

export class ConversationListController extends Observable {
  state: ConversationListState = { conversations: [], isLoading: true, search: "", deleteConfirm: null, isDownloaded: false, isAttached: false };
  private timers: ReturnType<typeof setTimeout>[] = [];
  private stopDownloadWatch: Unlisten | undefined;

  constructor(private readonly storage: Pick<SettingsStorage, "setItem"> = browserStorage) {
    super();
  }

  private set(patch: Partial<ConversationListState>): void {
    this.state = { ...this.state, ...patch };
    this.changed();
  }

  private flag(key: "isDownloaded" | "isAttached"): void {
    this.set({ [key]: true });
    this.timers.push(setTimeout(() => this.set({ [key]: false }), FEEDBACK_RESET_MS));
  }

  async load(): Promise<void> {
    this.set({ isLoading: true });
    try {
      // Rows cost time to cross to the page, so the newest come first and the list paints at once.
      const head = await listConversationSummaries(FIRST_PAGE);
      this.set({ conversations: head });
      if (head.length === FIRST_PAGE) this.set({ conversations: await listConversationSummaries() });
    } catch (e) {
      // The rows already shown stay: a failed reload must not make the calls look deleted.
      console.error("Failed to load conversations:", e);
    } finally {
      this.set({ isLoading: false });
    }
  }

  setSearch(search: string): void {
    this.set({ search });
  }

  handleDownload(conversation: Conversation | undefined, event?: { stopPropagation(): void }): void {
    if (!conversation) return;
    event?.stopPropagation();
    try {
      const blob = new Blob([conversationToMarkdown(conversation)], { type: "text/markdown" });
      const url = URL.createObjectURL(blob);
      const a = document.createElement("a");
      a.href = url;
      a.download = conversationFileName(conversation.title);
      // The shell saves the file after the click and says when it could not: the check then goes.
      this.stopDownloadWatch ??= onHostEventEffect(
        "download-failed",
        (payload) => {
          console.error("Failed to download conversation:", payload?.message);
          this.set({ isDownloaded: false });
        },
        (e) => console.warn("Download failures are not reported here:", e),
      );
      document.body.appendChild(a);
      a.click();
      a.remove();
      URL.revokeObjectURL(url);
      this.flag("isDownloaded");
    } catch (e) {
      console.error("Failed to download conversation:", e);
    }
  }

  handleDeleteConfirm(id: string): void {
    this.set({ deleteConfirm: id });
  }

  cancelDelete(): void {
    this.set({ deleteConfirm: null });
  }

  async confirmDelete(): Promise<void> {
    const id = this.state.deleteConfirm;
    if (!id) return;
    try {
      await deleteConversation(id);
      this.set({ conversations: this.state.conversations.filter((c) => c.id !== id) });
      window.dispatchEvent(new CustomEvent("conversationDeleted", { detail: id }));
    } catch (e) {
      console.error("Failed to delete conversation:", e);
    } finally {
      this.set({ deleteConfirm: null });
    }
  }

  /** Opens the overlay and asks it, through shared storage, to take the conversation. */
  async handleAttachToOverlay(id: string): Promise<void> {
    try {
      await windows.openOverlay();
      await wait(OVERLAY_OPEN_WAIT_MS);
      this.storage.setItem(CONVERSATION_SELECTED_KEY, JSON.stringify({ id, timestamp: Date.now() }));
      this.flag("isAttached");
    } catch (e) {
      console.error("Failed to open overlay:", e);
    }
  }

  dispose(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers = [];
    this.stopDownloadWatch?.();
    this.stopDownloadWatch = undefined;
  }
}

export const COPY_FEEDBACK_MS = 2000;

export class ClipboardCopyController extends Observable {
  isCopied = false;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    readonly text: string,
    readonly copyMessage = "Copied to clipboard!",
  ) {
    super();
  }

  async handleCopy(): Promise<void> {
    try {
      await navigator.clipboard.writeText(this.text);
    } catch {
      console.error("Failed to copy to clipboard.");
      return;
    }
    this.isCopied = true;
    this.changed();
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.isCopied = false;
      this.changed();
    }, COPY_FEEDBACK_MS);
  }

  dispose(): void {
    clearTimeout(this.timer);
  }
}
