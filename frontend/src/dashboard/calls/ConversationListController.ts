// The call list's state: the list, export, delete with confirmation, open in the overlay.
import type { Unlisten } from "../../core/host";
import { onHostEventEffect, windows } from "../../core/host/commands";
import { CONVERSATION_SELECTED_KEY } from "../../core/settings/keys";
import { browserStorage, type SettingsStorage } from "../../core/settings/storage";
import { Store } from "../../core/state/store";
import { deleteConversation, listConversationSummaries, type Conversation, type ConversationSummary } from "../../core/data/conversations";
import { conversationFileName, conversationToMarkdown } from "../../core/data/conversationExport";
import { moveLegacyHistory } from "../../core/data/legacyHistoryMove";
import { FIRST_PAGE, type EarlyListRead } from "./firstListRead";

export const FEEDBACK_RESET_MS = 1000;
const OVERLAY_OPEN_WAIT_MS = 300;

export interface ConversationListState {
  /** The list shows titles, times and counts, so it reads no message texts. */
  conversations: ConversationSummary[];
  isLoading: boolean;
  search: string;
  deleteConfirm: string | null;
  isDownloaded: boolean;
  isAttached: boolean;
}

export class ConversationListController extends Store<ConversationListState> {
  private stopDownloadWatch: Unlisten | undefined;

  /** `early`: a first read already under way (the window's first page); rows it already has show at once. */
  constructor(
    private readonly storage: Pick<SettingsStorage, "setItem"> = browserStorage,
    private early?: EarlyListRead,
  ) {
    const rows = early?.rows;
    super({
      conversations: rows ?? [],
      // A full first page means more rows follow.
      isLoading: rows === undefined || rows.length === FIRST_PAGE,
      search: "",
      deleteConfirm: null,
      isDownloaded: false,
      isAttached: false,
    });
  }

  private flag(key: "isDownloaded" | "isAttached"): void {
    this.update({ [key]: true });
    this.later(FEEDBACK_RESET_MS, () => this.update({ [key]: false }));
  }

  async load(): Promise<void> {
    const early = this.early;
    this.early = undefined;
    // The early read had the whole list: it is what the page shows already.
    if (early?.rows && early.rows.length < FIRST_PAGE) return;
    this.update({ isLoading: true });
    try {
      // Rows cost time to cross to the page, so the newest come first and the list paints at once.
      // An early read that failed is tried again, as a read of this list's own.
      // A list read beside the move of the old history would miss the calls being moved.
      const read = () => moveLegacyHistory().then(() => listConversationSummaries(FIRST_PAGE));
      const head = await (early ? early.promise.catch(read) : read());
      this.update({ conversations: head });
      if (head.length === FIRST_PAGE) this.update({ conversations: await listConversationSummaries() });
    } catch (e) {
      // The rows already shown stay: a failed reload must not make the calls look deleted.
      console.error("Failed to load conversations:", e);
    } finally {
      this.update({ isLoading: false });
    }
  }

  setSearch(search: string): void {
    this.update({ search });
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
          this.update({ isDownloaded: false });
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
    this.update({ deleteConfirm: id });
  }

  cancelDelete(): void {
    this.update({ deleteConfirm: null });
  }

  async confirmDelete(): Promise<void> {
    const id = this.state.deleteConfirm;
    if (!id) return;
    try {
      await deleteConversation(id);
      this.update({ conversations: this.state.conversations.filter((c) => c.id !== id) });
    } catch (e) {
      console.error("Failed to delete conversation:", e);
    } finally {
      this.update({ deleteConfirm: null });
    }
  }

  /** Opens the overlay and asks it, through shared storage, to take the conversation. */
  async handleAttachToOverlay(id: string): Promise<void> {
    try {
      const { signal } = this;
      await windows.openOverlay();
      await new Promise<void>((resolve) => {
        this.later(OVERLAY_OPEN_WAIT_MS, resolve);
        signal.addEventListener("abort", () => resolve(), { once: true });
      });
      // The page went while the overlay opened: nothing is left to tell.
      if (signal.aborted) return;
      this.storage.setItem(CONVERSATION_SELECTED_KEY, JSON.stringify({ id, timestamp: Date.now() }));
      this.flag("isAttached");
    } catch (e) {
      console.error("Failed to open overlay:", e);
    }
  }

  override stop(): void {
    super.stop();
    this.stopDownloadWatch?.();
    this.stopDownloadWatch = undefined;
  }
}
