// Renders answers and transcripts. Model output is untrusted: raw HTML shows as text, math runs
// without trust, diagrams at Mermaid's strict level, and links leave through the opener.
import type { Element } from "hast";
import { memo, useContext, useEffect, useMemo, useRef, useState, type ComponentProps, type MouseEvent } from "react";
import Markdown, { type Components, type Options } from "react-markdown";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import type { Processor } from "unified";
import { cn } from "../ui/cn";
import { CopyButton } from "./CopyButton";
import { BlockSplitter } from "./markdown/blocks";
import { CodeBlock } from "./markdown/CodeBlock";
import { useFrameThrottled } from "./markdown/frameThrottle";
import { warmHighlighter } from "./markdown/highlight";
import { openLink } from "./markdown/links";
import { MarkdownSourceContext, sourceOf } from "./markdown/source";
import "./markdown/markdown.css";
import { Timers } from "../state/timers";

type PluggableList = NonNullable<Options["rehypePlugins"]>;
type RehypePlugin = PluggableList[number];
let katexPlugin: RehypePlugin | undefined;
let katexLoading: Promise<RehypePlugin | undefined> | undefined;

function loadKatex(): Promise<RehypePlugin | undefined> {
  katexLoading ??= Promise.all([import("rehype-katex"), import("katex/dist/katex.min.css")]).then(
    ([m]) => {
      katexPlugin = [m.default, { trust: false, throwOnError: false, strict: "ignore" }] as RehypePlugin;
      return katexPlugin;
    },
    (e) => {
      console.error("Failed to load math rendering:", e);
      katexLoading = undefined;
      return undefined;
    },
  );
  return katexLoading;
}

/** The math plugin, loaded the first time a text holds math. */
function useMathPlugin(text: string): RehypePlugin | undefined {
  const needed = text.includes("$$");
  const [plugin, setPlugin] = useState(() => katexPlugin);
  useEffect(() => {
    if (!needed || plugin) return;
    let live = true;
    void loadKatex().then((p) => live && p && setPlugin(() => p));
    return () => {
      live = false;
    };
  }, [needed, plugin]);
  return plugin;
}

function Link({ href, children, node: _node, ...rest }: ComponentProps<"a"> & { node?: Element }) {
  const onClick = (e: MouseEvent<HTMLAnchorElement>) => {
    e.preventDefault();
    void openLink(href);
  };
  return (
    <a {...rest} href={href || undefined} onClick={onClick} className="md-link">
      {children}
    </a>
  );
}

function Table({ node, children }: ComponentProps<"table"> & { node?: Element }) {
  const { text } = useContext(MarkdownSourceContext);
  return (
    <div className="md-table">
      <div className="md-table-bar">
        <CopyButton content={sourceOf(node, text).trim()} className="size-6" />
      </div>
      <div className="overflow-x-auto">
        <table>{children}</table>
      </div>
    </div>
  );
}

const components: Components = {
  a: Link,
  pre: ({ node }) => <CodeBlock node={node} />,
  table: Table,
};

const baseRemarkPlugins: PluggableList = [remarkGfm, [remarkMath, { singleDollarTextMath: false }]];

/** Takes the tree the splitter already parsed for a block, instead of parsing its text again. */
function reuseSplitterTrees(this: Processor, splitter: BlockSplitter) {
  const parse = this.parser;
  if (!parse) return;
  this.parser = (document, file) => splitter.take(document) ?? parse(document, file);
}

/** One top-level block; a finished block keeps its text and is not parsed or rendered again. */
const Block = memo(function Block({
  text,
  streaming,
  math,
  splitter,
}: {
  text: string;
  streaming: boolean;
  math: RehypePlugin | undefined;
  splitter: BlockSplitter;
}) {
  const rehypePlugins = useMemo<PluggableList>(() => (math ? [math] : []), [math]);
  const remarkPlugins = useMemo<PluggableList>(() => [...baseRemarkPlugins, [reuseSplitterTrees, splitter]], [splitter]);
  const source = useMemo(() => ({ text, streaming }), [text, streaming]);
  return (
    <MarkdownSourceContext.Provider value={source}>
      <Markdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} components={components}>
        {text}
      </Markdown>
    </MarkdownSourceContext.Provider>
  );
});

/**
 * The text's blocks. While streaming only the last ones are split again; a text that never streamed
 * is split whole. When a stream ends, the frame that shows its last piece keeps the split it
 * streamed with (a whole split of a long answer costs that frame tens of milliseconds); the whole
 * split follows in a later task, where blocks that come out the same are not drawn again.
 */
function useBlocks(text: string, streaming: boolean): { blocks: string[]; splitter: BlockSplitter } {
  const splitter = useRef<BlockSplitter | null>(null);
  splitter.current ??= new BlockSplitter();
  const s = splitter.current;
  const streamed = useRef(false);
  if (streaming) streamed.current = true;
  const [wholeText, setWholeText] = useState<string | null>(null);
  const deferWhole = !streaming && streamed.current && wholeText !== text;
  const blocks = useMemo(() => (streaming || deferWhole ? s.split(text) : s.full(text)), [s, text, streaming, deferWhole]);
  useEffect(() => {
    if (!deferWhole) return;
    const timers = new Timers();
    timers.later(0, () => setWholeText(text));
    return () => timers.cancelAll();
  }, [deferWhole, text]);
  // Once drawn, the trees of unchanged blocks are not needed: a finished answer keeps none.
  useEffect(() => s.forget(), [s, blocks]);
  return { blocks, splitter: s };
}

/** Gets the code highlighter ready while the page is idle, ahead of the first answer with code. */
export const warmMarkdown = warmHighlighter;

export interface MarkdownRendererProps {
  children?: string;
  content?: string;
  /** The text is still arriving: it is drawn at most once per frame, unclosed diagrams stay source. */
  streaming?: boolean;
  className?: string;
}

export function MarkdownRenderer({ children, content, streaming = false, className }: MarkdownRendererProps) {
  const full = content ?? children ?? "";
  const throttled = useFrameThrottled(full);
  const text = streaming ? throttled : full;
  const math = useMathPlugin(text);
  const { blocks, splitter } = useBlocks(text, streaming);
  return (
    <div className={cn("md-root", className)} data-markdown="">
      {blocks.map((b, i) => (
        <Block key={i} text={b} streaming={streaming && i === blocks.length - 1} math={math} splitter={splitter} />
      ))}
    </div>
  );
}
