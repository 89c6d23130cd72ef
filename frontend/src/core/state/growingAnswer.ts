// An exchange is stored from the moment its question goes out, and its answer again as it grows,
// at most a second behind: an end that gives the page no time to finish (its process killed
// together with the program's) still finds the question and the answer as far as it had come.
import type { Cancel } from "./timers";

export const KEEP_EVERY_MS = 1000;

/** Runs `fn` after `ms` unless the owner stops first; the answer cancels it. */
export type Later = (ms: number, fn: () => void) => Cancel;

export class GrowingAnswer {
  private text = "";
  /** The text last handed to `write`; null before the question was written. */
  private written: string | null = null;
  private writing: Promise<void> = Promise.resolve();
  private due: Cancel | undefined;
  private ended = false;

  /** `write` stores the question with the answer so far (none while it is empty). */
  constructor(
    private readonly write: (answer: string) => Promise<unknown>,
    private readonly later: Later,
    private readonly everyMs = KEEP_EVERY_MS,
  ) {}

  /** The question goes out: it is written at once. */
  start(): Promise<void> {
    return this.keepNow();
  }

  /** The answer so far; written within `everyMs` of its first unwritten piece. */
  grow(text: string): void {
    if (this.ended) return;
    this.text = text;
    this.due ??= this.later(this.everyMs, () => {
      this.due = undefined;
      void this.keepNow();
    });
  }

  /** Writes what is not written yet, now; resolves once the writes asked for so far are done. */
  keepNow = (): Promise<void> => {
    this.dropDue();
    if (this.ended || this.text === this.written) return this.writing;
    const text = (this.written = this.text);
    this.writing = this.writing.then(() => this.write(text)).then(
      () => {},
      (e) => console.error("Failed to save conversation:", e),
    );
    return this.writing;
  };

  /** The exchange is over: nothing more is written from here; resolves after the writes under way. */
  end(): Promise<void> {
    this.dropDue();
    this.ended = true;
    return this.writing;
  }

  private dropDue(): void {
    const due = this.due;
    this.due = undefined;
    due?.();
  }
}
