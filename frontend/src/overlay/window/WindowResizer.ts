// Switches the overlay window between its collapsed row and the expanded panel height.
import { useEffect, useState } from "react";
import { isPopperOpen } from "../../core/ui/popper";
import { windows } from "../../core/host/commands";
import { Timers } from "../../core/state/timers";

export const COLLAPSED_HEIGHT = 54;
export const EXPANDED_HEIGHT = 600;
const DRAG_RELEASE_DELAY_MS = 100;
const DRAG_REGION = "[data-drag-region]";

const grownSide = (height: number) => height > COLLAPSED_HEIGHT;

/**
 * The heights the page asked of its window, against what its viewport shows. The window answers
 * an ask a while later; until then the viewport may still show the height of before: after a
 * collapse that is on its way, its old full height is no sign of a grown window. A viewport's
 * height is the window's answer once it has changed to the side (collapsed or grown) of the last
 * ask that changed sides, or was on that side at the first ask.
 */
export class AskedHeight {
  private asked: number | null = null;
  private answered = true;
  private listening = false;

  ask(height: number, win: Pick<Window, "innerHeight" | "addEventListener"> = window): void {
    if (!this.listening) {
      this.listening = true;
      // For the page's life: one listener, whichever resizer asks.
      win.addEventListener("resize", () => this.viewportChanged(win.innerHeight));
    }
    if (this.asked !== null && grownSide(this.asked) === grownSide(height)) return;
    this.answered = this.asked === null && grownSide(win.innerHeight) === grownSide(height);
    this.asked = height;
  }

  viewportChanged(innerHeight: number): void {
    if (this.asked !== null && grownSide(innerHeight) === grownSide(this.asked)) this.answered = true;
  }

  /** Whether a viewport of `innerHeight` is the window grown past the bar's row, as last asked. */
  grown(innerHeight: number): boolean {
    return grownSide(innerHeight) && (this.asked === null || (this.answered && grownSide(this.asked)));
  }
}

/** The page's one record of what its window was asked. */
export const askedHeight = new AskedHeight();

export class WindowResizer {
  private observer: MutationObserver | undefined;
  private dragging = false;
  private readonly timers = new Timers();
  private readonly doc: Document;

  constructor(doc: Document = document) {
    this.doc = doc;
  }

  /** Grows the window for an open panel; collapses it unless a floating panel is still mounted. */
  resizeWindow = async (open: boolean): Promise<void> => {
    if (!open && isPopperOpen(this.doc)) return;
    const height = open ? EXPANDED_HEIGHT : COLLAPSED_HEIGHT;
    askedHeight.ask(height);
    try {
      await windows.setWindowHeight(height);
    } catch (e) {
      console.error("Failed to resize window:", e);
    }
  };

  /** Starts the collapse watchers: page changes, and the release after a window drag. */
  start(): void {
    if (this.observer) return;
    this.observer = new MutationObserver(() => {
      if (!isPopperOpen(this.doc)) void this.resizeWindow(false);
    });
    this.observer.observe(this.doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-state"] });
    this.doc.addEventListener("mousedown", this.onMouseDown, true);
    this.doc.addEventListener("mouseup", this.endDrag, true);
    this.doc.addEventListener("mousemove", this.onMouseMove, true);
  }

  stop(): void {
    this.observer?.disconnect();
    this.observer = undefined;
    this.doc.removeEventListener("mousedown", this.onMouseDown, true);
    this.doc.removeEventListener("mouseup", this.endDrag, true);
    this.doc.removeEventListener("mousemove", this.onMouseMove, true);
    this.timers.cancelAll();
    this.dragging = false;
  }

  private onMouseDown = (e: MouseEvent) => {
    if (this.dragging) this.endDrag();
    if (e.target instanceof Element && e.target.closest(DRAG_REGION)) this.dragging = true;
  };

  // On X11 the window manager holds the pointer while it moves the window and the page never
  // sees that release: the first move with the button up ends the drag instead.
  private onMouseMove = (e: MouseEvent) => {
    if (this.dragging && (e.buttons & 1) === 0) this.endDrag();
  };

  private endDrag = () => {
    if (!this.dragging) return;
    this.dragging = false;
    this.timers.cancelAll();
    this.timers.later(DRAG_RELEASE_DELAY_MS, () => {
      if (!isPopperOpen(this.doc)) void this.resizeWindow(false);
    });
  };
}

/** A resizer with its collapse watchers running while the caller is mounted. */
export function useWindowResizer(): WindowResizer {
  const [resizer] = useState(() => new WindowResizer());
  useEffect(() => {
    resizer.start();
    return () => resizer.stop();
  }, [resizer]);
  return resizer;
}
