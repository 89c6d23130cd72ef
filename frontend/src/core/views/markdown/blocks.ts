// Top-level blocks of a Markdown text, so a streamed answer parses and renders again only its
// last blocks while the finished ones stay as they were drawn.
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import { unified } from "unified";

// The same syntax as the renderer, so both see the same block structure.
const parser = unified().use(remarkParse).use(remarkGfm).use(remarkMath, { singleDollarTextMath: false }).freeze();

// Definitions and footnotes are read across the whole text: such a text is rendered as one block.
const CROSS_BLOCK = new Set(["definition", "footnoteDefinition"]);

/** Offsets where the top-level blocks of `text` begin (at the start of their line); null when the text must stay whole. */
function blockStarts(text: string): number[] | null {
  const starts: number[] = [];
  for (const node of parser.parse(text).children) {
    if (CROSS_BLOCK.has(node.type)) return null;
    const offset = node.position?.start.offset;
    if (offset === undefined) continue;
    const line = text.lastIndexOf("\n", offset - 1) + 1;
    if (starts.length === 0 || line > starts[starts.length - 1]) starts.push(line);
  }
  if (starts.length === 0 || starts[0] > 0) starts[0] = 0;
  return starts;
}

function slices(text: string, starts: number[]): string[] {
  return starts.map((s, i) => text.slice(s, starts[i + 1] ?? text.length));
}

/**
 * Splits a text that grows at its end. Only the last two blocks are parsed again on each call: a new
 * line can still join the last block, or turn it into an item of the list before it; everything
 * earlier is finished.
 */
export class BlockSplitter {
  private text = "";
  private starts: number[] | null = null;

  split(text: string): string[] {
    const prev = this.starts;
    if (prev && prev.length > 2 && text.startsWith(this.text)) {
      const from = prev[prev.length - 2];
      const tail = blockStarts(text.slice(from));
      if (tail) {
        this.starts = [...prev.slice(0, -2), ...tail.map((s) => s + from)];
        this.text = text;
        return slices(text, this.starts);
      }
    }
    return this.full(text);
  }

  /** A fresh split of the whole text. */
  full(text: string): string[] {
    this.text = text;
    this.starts = blockStarts(text);
    return this.starts ? slices(text, this.starts) : [text];
  }
}
