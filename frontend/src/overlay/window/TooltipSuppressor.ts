// Keeps native tooltips out of the overlay window: every "title" moves to "data-original-title".
import { Timers } from "../../core/state/timers";

const FIRST_PASS_DELAY_MS = 100;

function moveTitles(root: ParentNode): void {
  for (const el of root.querySelectorAll("[title]")) {
    el.setAttribute("data-original-title", el.getAttribute("title") ?? "");
    el.removeAttribute("title");
  }
}

export class TooltipSuppressor {
  private readonly timers = new Timers();
  private pending = false;
  private observer: MutationObserver | undefined;

  constructor(private readonly doc: Document = document) {}

  start(): void {
    if (this.observer) return;
    this.timers.later(FIRST_PASS_DELAY_MS, () => {
      moveTitles(this.doc);
      const root = this.doc.documentElement;
      root.setAttribute("data-titles-disabled", "true");
      root.removeAttribute("data-titles-enabled");
    });
    this.observer = new MutationObserver((records) => {
      const needed = records.some((r) => {
        if (r.type === "attributes") return r.attributeName === "title" && (r.target as Element).hasAttribute("title");
        return [...r.addedNodes].some((n) => n instanceof Element && (n.hasAttribute("title") || n.querySelector("[title]") !== null));
      });
      if (!needed || this.pending) return;
      this.pending = true;
      this.timers.later(0, () => {
        this.pending = false;
        moveTitles(this.doc);
      });
    });
    this.observer.observe(this.doc.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ["title"] });
  }

  stop(): void {
    this.timers.cancelAll();
    this.pending = false;
    this.observer?.disconnect();
    this.observer = undefined;
  }
}
