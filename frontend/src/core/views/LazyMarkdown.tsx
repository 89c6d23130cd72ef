// The Markdown stack (parser, plugins, code highlighter) for pages that rest without it: the
// overlay bar loads it when a question, a live call or release notes first need it, not with
// the page, which keeps its web process lighter while the program sits idle.
import { Suspense, use } from "react";
import { cn } from "../ui/cn";
import type { MarkdownRendererProps } from "./MarkdownRenderer";

type MarkdownModule = typeof import("./MarkdownRenderer");
let loading: Promise<MarkdownModule> | undefined;

function loadMarkdown(): Promise<MarkdownModule> {
  loading ??= import("./MarkdownRenderer").then(
    (m) => {
      // Marked as settled, `use` reads it without suspending: an answer whose renderer has
      // loaded draws at once, with no plain-text pass before it (a lazy component would
      // still suspend on its first render).
      Object.assign(loading!, { status: "fulfilled", value: m });
      return m;
    },
    (e: unknown) => {
      loading = undefined; // the next use tries again
      throw e;
    },
  );
  return loading;
}

function Renderer(props: MarkdownRendererProps) {
  const { MarkdownRenderer } = use(loadMarkdown());
  return <MarkdownRenderer {...props} />;
}

/** Loads the renderer and warms the highlighter, ahead of the first answer that needs them. */
export function preloadMarkdown(): void {
  loadMarkdown()
    .then((m) => m.warmMarkdown())
    .catch((e: unknown) => console.error("Failed to load the Markdown renderer:", e));
}

/** The Markdown renderer, shown as plain text for the moment its code is loading. */
export function LazyMarkdownRenderer(props: MarkdownRendererProps) {
  const text = props.content ?? props.children ?? "";
  return (
    <Suspense
      fallback={
        <div className={cn("md-root whitespace-pre-wrap", props.className)} data-markdown="">
          {text}
        </div>
      }
    >
      <Renderer {...props} />
    </Suspense>
  );
}
