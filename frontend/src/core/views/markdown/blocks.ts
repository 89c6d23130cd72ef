// Top-level blocks of a Markdown text, so a streamed answer parses and renders again only its
// last blocks while the finished ones stay as they were drawn.
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import type { Root, RootContent } from "mdast";
import { unified } from "unified";
import type { Node, Point } from "unist";

// The same syntax as the renderer, so both see the same block structure.
const parser = unified().use(remarkParse).use(remarkGfm).use(remarkMath, { singleDollarTextMath: false }).freeze();

// Definitions and footnotes are read across the whole text: such a text is rendered as one block.
const CROSS_BLOCK = new Set(["definition", "footnoteDefinition"]);

/** The top-level nodes of a text grouped by block, with the offsets where the blocks begin (at the start of their line). */
interface Parsed {
  starts: number[];
  nodes: RootContent[][];
}

/** Null when the text must stay whole. */
function parseBlocks(text: string): Parsed | null {
  const starts: number[] = [];
  const nodes: RootContent[][] = [];
  for (const node of parser.parse(text).children) {
    if (CROSS_BLOCK.has(node.type)) return null;
    const offset = node.position?.start.offset;
    const line = offset === undefined ? -1 : text.lastIndexOf("\n", offset - 1) + 1;
    if (line >= 0 && (starts.length === 0 || line > starts[starts.length - 1])) {
      starts.push(line);
      nodes.push([node]);
    } else if (nodes.length > 0) nodes[nodes.length - 1].push(node);
  }
  if (starts.length === 0) return { starts: [0], nodes: [[]] };
  starts[0] = 0;
  return { starts, nodes };
}

/** Moves the positions of a tree parsed inside a longer text to be relative to its own block. */
function rebase(node: Node, offset: number, lines: number): void {
  const p = node.position;
  if (p) {
    for (const point of [p.start, p.end]) {
      if (point.offset !== undefined) point.offset -= offset;
      point.line -= lines;
    }
  }
  if ("children" in node && Array.isArray(node.children)) for (const child of node.children as Node[]) rebase(child, offset, lines);
}

function slices(text: string, starts: number[]): string[] {
  return starts.map((s, i) => text.slice(s, starts[i + 1] ?? text.length));
}

/**
 * Splits a text that grows at its end. Only the last two blocks are parsed again on each call: a new
 * line can still join the last block, or turn it into an item of the list before it; everything
 * earlier is finished. The trees of the blocks it parsed are kept for the renderer (`take`), so a
 * block is not parsed a second time to be drawn.
 */
export class BlockSplitter {
  private text = "";
  private starts: number[] | null = null;
  private trees = new Map<string, Root>();

  split(text: string): string[] {
    const prev = this.starts;
    if (prev && prev.length > 2 && text.startsWith(this.text)) {
      const from = prev[prev.length - 2];
      const tail = parseBlocks(text.slice(from));
      if (tail) {
        this.starts = [...prev.slice(0, -2), ...tail.starts.map((s) => s + from)];
        this.text = text;
        return this.keep(text, this.starts, from, tail.nodes);
      }
    }
    return this.full(text);
  }

  /** A fresh split of the whole text. */
  full(text: string): string[] {
    this.text = text;
    const parsed = parseBlocks(text);
    this.starts = parsed?.starts ?? null;
    if (!parsed) {
      this.trees = new Map();
      return [text];
    }
    return this.keep(text, parsed.starts, 0, parsed.nodes);
  }

  /** The tree of a block of the latest split, parsed with it; once only, as the renderer may change it. */
  take(block: string): Root | undefined {
    const tree = this.trees.get(block);
    this.trees.delete(block);
    return tree;
  }

  /** Drops the trees no block took (blocks that were drawn before and did not change). */
  forget(): void {
    this.trees.clear();
  }

  /** The blocks of `text`; `nodes` are those of the blocks from `from` on, parsed from there. */
  private keep(text: string, starts: number[], from: number, nodes: RootContent[][]): string[] {
    const blocks = slices(text, starts);
    const first = starts.length - nodes.length;
    this.trees = new Map();
    let lines = 0;
    let at = from;
    nodes.forEach((children, i) => {
      const start = starts[first + i];
      const block = blocks[first + i];
      for (; at < start; at++) if (text.charCodeAt(at) === 10) lines++;
      for (const child of children) rebase(child, start - from, lines);
      this.trees.set(block, {
        type: "root",
        children,
        position: { start: { line: 1, column: 1, offset: 0 }, end: pointAt(block, block.length) },
      });
    });
    return blocks;
  }
}

/** The line, column and offset of an offset in a text. */
function pointAt(text: string, offset: number): Point {
  const before = text.slice(0, offset);
  const line = before.split("\n").length;
  return { line, column: offset - (before.lastIndexOf("\n") + 1) + 1, offset };
}
