// Diagrams. Mermaid is loaded the first time an answer holds a complete diagram block.
import type { Mermaid } from "mermaid";
import { errorText } from "../../errorText";

let mermaidModule: Promise<Mermaid> | undefined;
let queue: Promise<unknown> = Promise.resolve();
let counter = 0;
let configuredTheme: string | undefined;
const drawn = new Map<string, Promise<DiagramResult>>();

export type DiagramResult = { ok: true; svg: string } | { ok: false; message: string };

function loadMermaid(): Promise<Mermaid> {
  mermaidModule ??= import("mermaid").then((m) => m.default);
  return mermaidModule;
}

/** Draws a diagram as SVG text. Model output is untrusted: strict security level, no click handlers. */
export function renderDiagram(source: string, dark: boolean): Promise<DiagramResult> {
  const theme = dark ? "dark" : "default";
  const key = `${theme}\n${source}`;
  const cached = drawn.get(key);
  if (cached) return cached;
  // Mermaid keeps global state while drawing, so one diagram at a time.
  const result = (queue = queue.then(async (): Promise<DiagramResult> => {
    const id = `halvora-diagram-${++counter}`;
    try {
      const mermaid = await loadMermaid();
      if (configuredTheme !== theme) {
        mermaid.initialize({ startOnLoad: false, securityLevel: "strict", theme, suppressErrorRendering: true });
        configuredTheme = theme;
      }
      const { svg } = await mermaid.render(id, source);
      return { ok: true, svg };
    } catch (e) {
      return { ok: false, message: errorText(e, String(e)) };
    } finally {
      document.getElementById(id)?.remove();
      document.getElementById(`d${id}`)?.remove();
    }
  })) as Promise<DiagramResult>;
  drawn.set(key, result);
  if (drawn.size > 100) drawn.delete(drawn.keys().next().value as string);
  return result;
}
