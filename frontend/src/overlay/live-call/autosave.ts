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

/** The owner's timer: runs `fn` after `ms` unless the owner stops first; the answer cancels it. */
export type Later = (ms: number, fn: () => void) => () => void;

const worthSaving = (c: Conversation) => !!c.id && !!c.updatedAt && c.messages.length > 0;

export class CallAutosave {
  /** Cancels the save that is due; unset when none is. */
  private due: (() => void) | undefined;
  private saving = false;
  /** The run of saves under way (settled when `saving` is false). */
  private done: Promise<void> = Promise.resolve();
  private again = false;
  private leftBehind: Conversation[] = [];
  /** A conversation as it was read from the store: nothing of it needs saving. */
  private asStored: Conversation | null = null;

  constructor(
    private readonly parts: AutosaveParts,
    private readonly later: Later,
    private readonly delayMs = AUTOSAVE_DEBOUNCE_MS,
  ) {}

  /** A save is due or running. */
  get busy(): boolean {
    return this.saving || this.due !== undefined;
  }

  markStored(conversation: Conversation): void {
    this.asStored = conversation;
  }

  schedule(): void {
    this.dropDue();
    if (!worthSaving(this.parts.current())) return;
    this.due = this.later(this.delayMs, () => {
      this.due = undefined;
      void this.save();
    });
  }

  /** The call moved to another conversation: the old one keeps its due save, then is let go. */
  leave(old: Conversation): void {
    if (!this.dropDue()) {
      this.parts.release(old.id);
      return;
    }
    this.leftBehind.push(old);
    void this.save();
  }

  /** Saves now if anything is due; resolves when the latest state is stored. */
  flush = async (): Promise<void> => {
    if (this.dropDue()) {
      await this.save();
    } else if (this.saving) {
      await this.done;
    }
  };

  /** Saves the latest state now (after the save under way); resolves when it is stored. */
  now = (): Promise<void> => {
    this.dropDue();
    return this.save();
  };

  /** The page goes away: a due save is dropped. */
  cancel(): void {
    this.dropDue();
  }

  /** Cancels the due save, if any; tells whether there was one. */
  private dropDue(): boolean {
    const due = this.due;
    this.due = undefined;
    due?.();
    return due !== undefined;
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
