// The copy button's state: the text goes to the clipboard and the check shows for a moment.
import { Store } from "../state/store";

export const COPY_FEEDBACK_MS = 2000;

export interface ClipboardCopyState {
  isCopied: boolean;
}

export class ClipboardCopyController extends Store<ClipboardCopyState> {
  private hide: (() => void) | undefined;

  // Looked up on each copy, as the page may get its clipboard after the button is drawn.
  constructor(private readonly clipboard: () => Pick<Clipboard, "writeText"> = () => navigator.clipboard) {
    super({ isCopied: false });
  }

  /** The text is passed on each copy: a streamed answer grows after the button is drawn. */
  async copy(text: string): Promise<void> {
    try {
      await this.clipboard().writeText(text);
    } catch (e) {
      console.error("Failed to copy to clipboard.", e);
      return;
    }
    this.update({ isCopied: true });
    this.hide?.();
    this.hide = this.later(COPY_FEEDBACK_MS, () => this.update({ isCopied: false }));
  }
}
