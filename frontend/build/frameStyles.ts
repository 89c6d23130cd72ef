// The rules of the app's stylesheet that the dashboard's first frame can use, for the built
// document to carry inline: the frame paints with them while the full sheet loads beside
// the entry module instead of holding that paint back.
import postcss, { type AtRule, type ChildNode, type Container, type Rule } from "postcss";

// Set on the document element by the theme before the frame is placed.
const DOCUMENT_CLASSES = ["light", "dark"];

/** The class names that the markups' elements carry. */
export function markupClasses(markups: string[]): Set<string> {
  const classes = new Set(DOCUMENT_CLASSES);
  for (const markup of markups) {
    for (const [, value] of markup.matchAll(/\bclass="([^"]*)"/g)) {
      for (const name of value.split(/\s+/)) if (name) classes.add(decodeEntities(name));
    }
  }
  return classes;
}

function decodeEntities(text: string): string {
  return text.replace(/&(amp|lt|gt|quot|#39|#x27);/g, (_m, e: string) => ({ amp: "&", lt: "<", gt: ">", quot: '"' })[e as "amp"] ?? "'");
}

function unescapeCss(ident: string): string {
  return ident
    .replace(/\\([0-9a-fA-F]{1,6})\s?/g, (_m, hex: string) => String.fromCodePoint(parseInt(hex, 16)))
    .replace(/\\([\s\S])/g, "$1");
}

// The contents of brackets and parentheses are dropped before classes are read: attribute
// values can hold dots, and :not()/:is()/:where() arguments can widen a match, so a selector
// is only ever read as asking for fewer classes than it does (the kept set is a superset).
function stripNested(selector: string): string {
  let out = "";
  let depth = 0;
  for (let i = 0; i < selector.length; i++) {
    const c = selector[i];
    if (c === "\\" && depth === 0) {
      out += c + (selector[i + 1] ?? "");
      i++;
    } else if (c === "(" || c === "[") depth++;
    else if (c === ")" || c === "]") depth = Math.max(0, depth - 1);
    else if (depth === 0) out += c;
  }
  return out;
}

/** Whether the selector can match with the classes at hand: every class it asks for is one of them. */
export function selectorFits(selector: string, classes: Set<string>): boolean {
  const bare = stripNested(selector);
  for (const [, ident] of bare.matchAll(/\.((?:\\[0-9a-fA-F]{1,6}\s?|\\[\s\S]|[\w-]|[^\p{ASCII}])+)/gu)) {
    if (!classes.has(unescapeCss(ident))) return false;
  }
  return true;
}

function keepRule(rule: Rule, classes: Set<string>): boolean {
  return rule.selectors.some((s) => selectorFits(s, classes));
}

// Grouping at-rules are kept with the rules inside that fit; declarations of the document's
// own (font faces, registered properties, layer order) are kept whole.
const GROUPING = new Set(["media", "supports", "layer", "container", "scope", "starting-style"]);

function prune(container: Container<ChildNode>, classes: Set<string>): void {
  for (const node of [...(container.nodes ?? [])]) {
    if (node.type === "rule") {
      if (!keepRule(node, classes)) node.remove();
    } else if (node.type === "atrule" && GROUPING.has(node.name) && node.nodes) {
      prune(node as Container<ChildNode>, classes);
      if (node.nodes.length === 0) node.remove();
    }
  }
}

function keptKeyframes(root: postcss.Root): void {
  const frames: AtRule[] = [];
  root.walkAtRules(/keyframes$/, (rule) => void frames.push(rule));
  for (const frame of frames) frame.remove();
  const used = new Set<string>();
  root.walkDecls(/^(-webkit-)?animation(-name)?$/, (decl) => {
    for (const word of decl.value.split(/[\s,]+/)) used.add(word);
  });
  for (const frame of frames) if (used.has(frame.params.trim())) root.append(frame);
}

/** The part of `css` whose rules can apply to the frame's markups. */
export function frameStyles(css: string, markups: string[]): string {
  const root = postcss.parse(css);
  prune(root, markupClasses(markups));
  keptKeyframes(root);
  return root.toString();
}

/** The attribute that marks the full sheet's early fetch; the entry module turns it into the sheet. */
export const APP_STYLES_MARK = "data-app-styles";

/**
 * The built document with the frame's rules inline and the full sheet at `href` fetched
 * without holding the first paint back: its blocking link becomes a preload hint.
 */
export function inlineFrameStyles(html: string, href: string, inlineCss: string): string {
  const link = new RegExp(`<link\\b[^>]*\\brel="stylesheet"[^>]*\\bhref="${href.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}"[^>]*>`);
  if (!link.test(html)) throw new Error(`no stylesheet link to ${href}`);
  const style = `<style data-first-frame-styles>${inlineCss.replace(/<\/style/gi, "<\\/style")}</style>`;
  const hint = `<link rel="preload" as="style" crossorigin href="${href}" ${APP_STYLES_MARK}>`;
  return html.replace(link, () => `${style}\n    ${hint}`);
}
