import { createContext } from "react";

export interface MarkdownSource {
  text: string;
  /** True while the text is still arriving: an unclosed diagram block is not drawn yet. */
  streaming: boolean;
}

export const MarkdownSourceContext = createContext<MarkdownSource>({ text: "", streaming: false });

interface Positioned {
  position?: { start: { offset?: number }; end: { offset?: number } };
}

/** The source text a rendered node came from. */
export function sourceOf(node: Positioned | undefined, text: string): string {
  const start = node?.position?.start.offset;
  const end = node?.position?.end.offset;
  return start === undefined || end === undefined ? "" : text.slice(start, end);
}

/** A fenced block is complete once its closing fence has arrived. */
export function fenceClosed(block: string): boolean {
  const lines = block.trimEnd().split("\n");
  if (lines.length < 2) return false;
  const open = /^\s*(`{3,}|~{3,})/.exec(lines[0]);
  const close = /^\s*(`{3,}|~{3,})\s*$/.exec(lines[lines.length - 1]);
  return !!open && !!close && close[1][0] === open[1][0] && close[1].length >= open[1].length;
}
