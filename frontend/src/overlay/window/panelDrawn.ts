// When a panel that is opening has been drawn in the grown window. Growing the window and the
// panel's first layout take the longest frames of an answer; a question waits for them before it
// goes out, so the frames of its streamed answer carry only text.
import { askedHeight, type AskedHeight } from "./WindowResizer";

/**
 * The longest wait: a window that does not grow (refused) or draws no frames (unmapped) holds a
 * question back no longer. It covers the compositor's first panel on an empty shader cache.
 */
export const PANEL_WAIT_LIMIT_MS = 1000;

export interface PanelDrawnOptions {
  /** True while the panel will not be shown (the bar is hidden): nothing to wait for. */
  putAway?: () => boolean;
  win?: Pick<Window, "innerHeight" | "requestAnimationFrame" | "cancelAnimationFrame">;
  limitMs?: number;
  /** What the window was asked: a viewport that still shows the height of before a collapse is not grown. */
  heights?: Pick<AskedHeight, "grown">;
}

/**
 * Resolves once `panel()` is laid out on the page, the window has grown past the bar's row and a
 * frame has been drawn like that; at once when both hold already (the panel was open before).
 * Grown is any height above the row's: a window manager that tiles the window keeps it at its own.
 */
export function whenPanelDrawn(panel: () => Element | null, { putAway = () => false, win = window, limitMs = PANEL_WAIT_LIMIT_MS, heights = askedHeight }: PanelDrawnOptions = {}): Promise<void> {
  // A panel put away (display none) is not drawn, even while its popover stays open.
  const shown = () => (panel()?.getClientRects().length ?? 0) > 0 && heights.grown(win.innerHeight);
  if (putAway() || shown()) return Promise.resolve();
  return new Promise((resolve) => {
    let frame = 0;
    let seen = false;
    const done = () => {
      win.cancelAnimationFrame(frame);
      clearTimeout(limit);
      resolve();
    };
    const limit = setTimeout(done, limitMs);
    // The frame after the one that first showed the panel at full height: that one has been drawn.
    const tick = () => {
      if (seen || putAway()) return done();
      seen = shown();
      frame = win.requestAnimationFrame(tick);
    };
    frame = win.requestAnimationFrame(tick);
  });
}
