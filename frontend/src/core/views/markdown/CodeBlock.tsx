import type { Element, Root } from "hast";
import { toJsxRuntime } from "hast-util-to-jsx-runtime";
import { Fragment, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { jsx, jsxs } from "react/jsx-runtime";
import { CopyButton } from "../CopyButton";
import { Diagram } from "./Diagram";
import { highlightToHast, loadLanguage, loadedLanguage } from "./highlight";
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

/** The highlighted code once the grammar is there; `enabled` false shows it plain but still fetches the grammar. */
function useHighlighted(code: string, lang: string, enabled: boolean): ReactNode | null {
  const [, setLoaded] = useState(0);
  const known = lang ? loadedLanguage(lang) : null;
  useEffect(() => {
    if (!lang || known !== undefined) return;
    let live = true;
    void loadLanguage(lang).then((name) => {
      if (live && name) setLoaded((n) => n + 1);
    });
    return () => {
      live = false;
    };
  }, [lang, known]);
  return useMemo(() => {
    if (!known || !enabled) return null;
    const tree = highlightToHast(code, known);
    return tree ? toJsxRuntime(tree, { Fragment, jsx, jsxs }) : null;
  }, [code, known, enabled]);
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
