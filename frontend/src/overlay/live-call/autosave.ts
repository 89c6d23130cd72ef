// The call's conversation is stored shortly after each change, one save at a time. A conversation
// the call moved away from still gets its due save; only then may other views write it again.
import type { Conversation } from "./services";

export const AUTOSAVE_DEBOUNCE_MS = 500;

export interface AutosaveParts {
  /** The call's conversation now. */
  current(): Conversation;
  /** False while another view of the page writes the conversation. */
  claim(id: string): boolean;
  store(conversation: Conversation): Promise<unknown>;
  /** A conversation claimed for a save is still the call's: the call holds it. */
  hold(id: string): void;
  release(id: string): void;
  /** A save was refused: the call's words exist only in memory. */
  refused(): void;
  /** The saves asked for are done. */
  settled(): void;
}

const worthSaving = (c: Conversation) => !!c.id && !!c.updatedAt && c.messages.length > 0;

export class CallAutosave {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private saving = false;
  /** The run of saves under way (settled when `saving` is false). */
  private done: Promise<void> = Promise.resolve();
  private again = false;
  private leftBehind: Conversation[] = [];
  /** A conversation as it was read from the store: nothing of it needs saving. */
  private asStored: Conversation | null = null;

  constructor(
    private readonly parts: AutosaveParts,
    private readonly delayMs = AUTOSAVE_DEBOUNCE_MS,
  ) {}

  /** A save is due or running. */
  get busy(): boolean {
    return this.saving || this.timer !== undefined;
  }

  markStored(conversation: Conversation): void {
    this.asStored = conversation;
  }

  schedule(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    if (!worthSaving(this.parts.current())) return;
    // eslint-disable-next-line no-restricted-globals -- moves to the store's timers
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.save();
    }, this.delayMs);
  }

  /** The call moved to another conversation: the old one keeps its due save, then is let go. */
  leave(old: Conversation): void {
    if (this.timer === undefined) {
      this.parts.release(old.id);
      return;
    }
    clearTimeout(this.timer);
    this.timer = undefined;
    this.leftBehind.push(old);
    void this.save();
  }

  /** Saves now if anything is due; resolves when the latest state is stored. */
  flush = async (): Promise<void> => {
    if (this.timer !== undefined) {
      clearTimeout(this.timer);
      this.timer = undefined;
      await this.save();
    } else if (this.saving) {
      await this.done;
    }
  };

  /** The page goes away: a due save is dropped. */
  cancel(): void {
    clearTimeout(this.timer);
  }

  private save(): Promise<void> {
    if (this.saving) {
      this.again = true;
      return this.done;
    }
    this.done = this.saveAll();
    return this.done;
  }

  private async saveAll(): Promise<void> {
    this.saving = true;
    try {
      do {
        this.again = false;
        for (const old of this.leftBehind.splice(0)) {
          if (old !== this.asStored) await this.saveOne(old);
          this.parts.release(old.id);
        }
        const c = this.parts.current();
        if (c !== this.asStored && worthSaving(c)) await this.saveOne(c);
      } while (this.again || this.leftBehind.length > 0);
    } finally {
      this.saving = false;
    }
    this.parts.settled();
  }

  private async saveOne(c: Conversation): Promise<void> {
    if (!this.parts.claim(c.id)) {
      console.error("Failed to save system audio conversation:", new Error("Conversation is open in another view"));
      this.parts.refused();
      return;
    }
    if (c.id === this.parts.current().id) this.parts.hold(c.id);
    try {
      await this.parts.store(c);
    } catch (e) {
      console.error("Failed to save system audio conversation:", e);
    }
  }
}
