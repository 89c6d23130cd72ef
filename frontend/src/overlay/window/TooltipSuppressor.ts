// Keeps native tooltips out of the overlay window: every "title" moves to "data-original-title".
const FIRST_PASS_DELAY_MS = 100;

function moveTitles(root: ParentNode): void {
  for (const el of root.querySelectorAll("[title]")) {
    el.setAttribute("data-original-title", el.getAttribute("title") ?? "");
    el.removeAttribute("title");
  }
}

export class TooltipSuppressor {
  private firstPass: ReturnType<typeof setTimeout> | undefined;
  private pending: ReturnType<typeof setTimeout> | undefined;
  private observer: MutationObserver | undefined;

  constructor(private readonly doc: Document = document) {}

  start(): void {
    if (this.observer) return;
    // eslint-disable-next-line no-restricted-globals -- stop clears it
    this.firstPass = setTimeout(() => {
      this.firstPass = undefined;
      moveTitles(this.doc);
      const root = this.doc.documentElement;
      root.setAttribute("data-titles-disabled", "true");
      root.removeAttribute("data-titles-enabled");
    }, FIRST_PASS_DELAY_MS);
    this.observer = new MutationObserver((records) => {
      const needed = records.some((r) => {
        if (r.type === "attributes") return r.attributeName === "title" && (r.target as Element).hasAttribute("title");
        return [...r.addedNodes].some((n) => n instanceof Element && (n.hasAttribute("title") || n.querySelector("[title]") !== null));
      });
      if (!needed || this.pending !== undefined) return;
      // eslint-disable-next-line no-restricted-globals -- stop clears it
      this.pending = setTimeout(() => {
        this.pending = undefined;
        moveTitles(this.doc);
      }, 0);
    });
    this.observer.observe(this.doc.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ["title"] });
  }

  stop(): void {
    clearTimeout(this.firstPass);
    clearTimeout(this.pending);
    this.firstPass = this.pending = undefined;
    this.observer?.disconnect();
    this.observer = undefined;
  }
}
