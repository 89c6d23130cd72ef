import type { Element, Root } from "hast";
import { toJsxRuntime } from "hast-util-to-jsx-runtime";
import { Fragment, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { jsx, jsxs } from "react/jsx-runtime";
import { CopyButton } from "../CopyButton";
import { Diagram } from "./Diagram";
import { cachedHighlight, highlightCode, loadLanguage } from "./highlight";
import { MarkdownSourceContext, fenceClosed, sourceOf } from "./source";

function textOf(node: Element | Root): string {
  let out = "";
  for (const c of node.children) {
    if (c.type === "text") out += c.value;
    else if (c.type === "element") out += textOf(c);
  }
  return out;
}

function languageOf(code: Element | undefined): string {
  const cls: unknown = code?.properties?.className;
  const list: string[] = Array.isArray(cls) ? cls.map(String) : typeof cls === "string" ? cls.split(" ") : [];
  const tag = list.find((c) => c.startsWith("language-"));
  return tag ? tag.slice("language-".length) : "";
}

/**
 * The highlighted code once it is done (in the highlighting worker); `enabled` false shows it plain
 * but gets the grammar ready.
 */
function useHighlighted(code: string, lang: string, enabled: boolean): ReactNode | null {
  const cached = lang && enabled ? cachedHighlight(code, lang) : undefined;
  const [done, setDone] = useState<{ code: string; lang: string; tree: Root } | null>(null);
  useEffect(() => {
    if (!lang || cached) return;
    let live = true;
    if (!enabled) void loadLanguage(lang);
    else
      void highlightCode(code, lang).then((tree) => {
        if (live && tree) setDone({ code, lang, tree });
      });
    return () => {
      live = false;
    };
  }, [code, lang, enabled, cached]);
  const tree = cached ?? (enabled && done?.code === code && done.lang === lang ? done.tree : null);
  return useMemo(() => (tree ? toJsxRuntime(tree, { Fragment, jsx, jsxs }) : null), [tree]);
}

function HighlightedCode({ code, lang, complete }: { code: string; lang: string; complete: boolean }) {
  const highlighted = useHighlighted(code, lang, complete);
  return (
    <div className="md-code" data-language={lang || undefined}>
      <div className="md-code-bar">
        <span>{lang || "text"}</span>
        <CopyButton content={code} className="size-6" />
      </div>
      {highlighted ?? (
        <pre className="md-code-plain">
          <code>{code}</code>
        </pre>
      )}
    </div>
  );
}

/** A fenced block: code, highlighted once complete, or a diagram once complete. */
export function CodeBlock({ node }: { node?: Element }) {
  const { text, streaming } = useContext(MarkdownSourceContext);
  const code = node?.children.find((c): c is Element => c.type === "element" && c.tagName === "code");
  const lang = languageOf(code);
  const content = (code ? textOf(code) : node ? textOf(node) : "").replace(/\n$/, "");
  // A block still arriving is shown plain: highlighting it again on every piece costs a frame.
  const complete = !streaming || fenceClosed(sourceOf(node, text));
  if (lang.toLowerCase() === "mermaid" && complete) return <Diagram source={content} />;
  return <HighlightedCode code={content} lang={lang} complete={complete} />;
}
