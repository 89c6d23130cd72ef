// The dashboard's frame (sidebar, empty page area) is drawn from markup made at build time,
// so the window shows it while the page's code loads; the first render replaces it with
// the same frame and the page. When the call list's early read finds no call, the frame's
// page area shows the list's page as it will look (no call yet) until then.
import frameMarkup, { noCallsMarkup } from "virtual:first-frame";

/** The route the dashboard opens on, the one the frame is made for (its sidebar shows it active). */
export const FIRST_FRAME_PATH = "/chats";

// The shell counts the page as painted once this placeholder is gone (the overlay's page
// waits for that).
const FIRST_FRAME_MARK = "data-first-frame";

function place(container: HTMLElement, markup: string): void {
  container.innerHTML = markup;
  container.firstElementChild?.setAttribute(FIRST_FRAME_MARK, "");
}

/** Puts the frame into `container` when this window is the dashboard on its first route. */
export function showFirstFrame(container: HTMLElement, label: string, pathname: string, markup: string = frameMarkup): boolean {
  if (label !== "dashboard" || pathname !== FIRST_FRAME_PATH || !markup || container.firstChild) return false;
  place(container, markup);
  return true;
}

/** Fills the frame's empty page area with the list showing no call, while the frame is still up (never the live page). */
export function showNoCallsFrame(container: HTMLElement, markup: string = noCallsMarkup): boolean {
  const frame = container.firstElementChild;
  if (!markup || container.childNodes.length !== 1 || !frame?.hasAttribute(FIRST_FRAME_MARK)) return false;
  const pageArea = frame.querySelector("main");
  if (!pageArea || pageArea.firstChild) return false;
  pageArea.innerHTML = markup;
  return true;
}
