// The dashboard's frame (sidebar, empty page area) is drawn from markup made at build time,
// so the window shows it while the page's code loads; the first render replaces it with
// the same frame and the page.
import frameMarkup from "virtual:first-frame";

/** The route the dashboard opens on, the one the frame is made for (its sidebar shows it active). */
export const FIRST_FRAME_PATH = "/chats";

/** Puts the frame into `container` when this window is the dashboard on its first route. */
export function showFirstFrame(container: HTMLElement, label: string, pathname: string, markup: string = frameMarkup): boolean {
  if (label !== "dashboard" || pathname !== FIRST_FRAME_PATH || !markup || container.firstChild) return false;
  container.innerHTML = markup;
  // The shell counts the page as painted once this placeholder is gone (the overlay's page
  // waits for that).
  container.firstElementChild?.setAttribute("data-first-frame", "");
  return true;
}
