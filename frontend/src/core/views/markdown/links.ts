import { opener } from "../../host";

const OPENABLE = /^(https?:|mailto:)/i;

/** Hands a link to the system's opener; the web view itself never navigates. */
export async function openLink(url: string | null | undefined): Promise<void> {
  const target = (url ?? "").trim();
  if (!OPENABLE.test(target)) return;
  try {
    await opener.openUrl(target);
  } catch (e) {
    console.error("Failed to open URL:", e);
  }
}

/** Click handler for a subtree: any link inside it leaves through the opener. */
export function interceptLinkClick(event: { target: EventTarget | null; preventDefault(): void }): void {
  const el = event.target instanceof Element ? event.target.closest("a") : null;
  if (!el) return;
  event.preventDefault();
  void openLink(el.getAttribute("href") ?? el.getAttribute("xlink:href"));
}
