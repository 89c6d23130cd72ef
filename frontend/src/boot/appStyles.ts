// The built document paints the dashboard's frame with the few rules it needs inline and
// only fetches the full stylesheet (a preload hint). The app renders once that sheet
// applies, so no page ever shows unstyled. Without the hint (dev server, tests) the
// sheet came with the entry's imports and is in place already.
const HINT = 'link[rel="preload"][data-app-styles]';

/** Applies the hinted stylesheet; resolves once it has loaded (or failed to: the app renders all the same). */
export function loadAppStyles(doc: Document = document): Promise<void> {
  const hint = doc.querySelector<HTMLLinkElement>(HINT);
  if (!hint) return Promise.resolve();
  return new Promise((resolve) => {
    const sheet = doc.createElement("link");
    sheet.rel = "stylesheet";
    // The same request as the hint's, so the fetch it started is the one used.
    const cors = hint.getAttribute("crossorigin");
    if (cors !== null) sheet.setAttribute("crossorigin", cors);
    sheet.addEventListener("load", () => resolve(), { once: true });
    sheet.addEventListener("error", () => resolve(), { once: true });
    sheet.setAttribute("href", hint.getAttribute("href") ?? "");
    hint.after(sheet);
  });
}
