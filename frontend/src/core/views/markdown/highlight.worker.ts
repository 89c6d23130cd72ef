// Highlights code blocks away from the page's frames.
import { highlight, loadHighlighter, loadLanguage } from "./shiki";
import type { HighlightRequest, HighlightReply } from "./highlight";

const reply = (m: HighlightReply) => (self as unknown as Worker).postMessage(m);

self.onmessage = async (e: MessageEvent<HighlightRequest>) => {
  const m = e.data;
  if (m.kind === "warm") {
    await loadHighlighter().catch((err) => console.error("Failed to load code highlighting:", err));
  } else if (m.kind === "language") {
    reply({ id: m.id, name: await loadLanguage(m.lang) });
  } else {
    reply({ id: m.id, tree: await highlight(m.code, m.lang) });
  }
};
