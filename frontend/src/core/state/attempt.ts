// One guarded page action: what a controller runs when a failure must be logged and shown
// instead of escaping unseen.
import { errorText } from "../errorText";

export interface Fallback {
  /** Shown when the failure carries no text of its own; none: the failure as text. */
  text?: string;
  /** The console line the failure is logged under; none: not logged. */
  log?: string;
  /** Takes the text to show. */
  show?: (text: string) => void;
  /** Told true before the action runs and false once it ended, either way. */
  busy?: (on: boolean) => void;
}

/** Runs `body`; a failure is logged, shown, and rejected again for the caller to branch on. */
export async function attempt<T>(fallback: Fallback, body: () => Promise<T>): Promise<T> {
  fallback.busy?.(true);
  try {
    return await body();
  } catch (e) {
    if (fallback.log !== undefined) console.error(fallback.log, e);
    fallback.show?.(errorText(e, fallback.text ?? String(e)));
    throw e;
  } finally {
    fallback.busy?.(false);
  }
}

/** `run`, then `after` (a re-read that shows its own failure); answers what `run` answered. */
export function followedBy<T>(run: () => Promise<T>, after: () => Promise<unknown>): () => Promise<T> {
  return async () => {
    const out = await run();
    await after();
    return out;
  };
}

/** For actions whose failure is already shown: the caller goes on either way. */
export const shown = (): void => {};
