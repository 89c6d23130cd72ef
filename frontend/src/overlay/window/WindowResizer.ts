// Switches the overlay window between its collapsed row and the expanded panel height.
import { useEffect, useState } from "react";
import { isPopperOpen } from "../../core/ui/popper";
import { windows } from "../../core/host/commands";
import { Timers } from "../../core/state/timers";

export const COLLAPSED_HEIGHT = 54;
export const EXPANDED_HEIGHT = 600;
const DRAG_RELEASE_DELAY_MS = 100;
const DRAG_REGION = "[data-drag-region]";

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
    try {
      await windows.setWindowHeight(open ? EXPANDED_HEIGHT : COLLAPSED_HEIGHT);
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
