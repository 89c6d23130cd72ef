// The bar's page has a web process of its own, which takes seconds to start on a busy machine:
// started at the bar's first show, that show drew nothing for that long and its shortcuts did
// not act. So the dashboard asks for it, hidden, once its own content has been painted (not
// before: the two would share the cores while the user waits for the dashboard).
import { windows } from "../core/host/commands";
import { browserClock, type FrameClock } from "./startAfterFirstFrame";

/** When the bar is asked for though the dashboard painted nothing (a hidden window gets no frames). */
export const UNPAINTED_PRELOAD_MS = 1000;

/** Asks once for the bar's page after the next paint, or after UNPAINTED_PRELOAD_MS at the latest. */
export function preloadBarAfterPaint(preload: () => Promise<unknown> = windows.preloadOverlay, clock: FrameClock = browserClock): void {
  let asked = false;
  const ask = () => {
    if (asked) return;
    asked = true;
    preload().catch((e: unknown) => console.error("Failed to preload the overlay:", e));
  };
  clock.frame(() => clock.frame(() => clock.later(ask, 0)));
  clock.later(ask, UNPAINTED_PRELOAD_MS);
}
