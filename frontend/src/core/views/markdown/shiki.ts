// The highlighter itself: loaded once, each grammar the first time a block needs it. It runs in
// the highlighting worker, so compiling a grammar never holds up a frame of the page.
import type { Root } from "hast";
import type { HighlighterCore } from "shiki/core";

export const LIGHT_THEME = "github-light";
export const DARK_THEME = "github-dark";

let highlighter: Promise<HighlighterCore> | undefined;
const languages = new Map<string, Promise<string | null>>();

export function loadHighlighter(): Promise<HighlighterCore> {
  highlighter ??= (async () => {
    const [{ createHighlighterCore }, { createJavaScriptRegexEngine }, light, dark] = await Promise.all([
      import("shiki/core"),
      import("shiki/engine/javascript"),
      import("shiki/themes/github-light.mjs"),
      import("shiki/themes/github-dark.mjs"),
    ]);
    return createHighlighterCore({ themes: [light.default, dark.default], langs: [], engine: createJavaScriptRegexEngine({ forgiving: true }) });
  })();
  highlighter.catch(() => (highlighter = undefined));
  return highlighter;
}

function knownName(h: HighlighterCore, key: string): string | null {
  try {
    h.getLanguage(key);
    return key;
  } catch {
    return null;
  }
}

/** Loads the grammar for `lang`; answers its name, or null for an unknown one. */
export function loadLanguage(lang: string): Promise<string | null> {
  const key = lang.toLowerCase();
  let p = languages.get(key);
  if (!p) {
    p = (async () => {
      try {
        const [h, { bundledLanguages }] = await Promise.all([loadHighlighter(), import("shiki/langs")]);
        const loader = (bundledLanguages as Record<string, (typeof bundledLanguages)[keyof typeof bundledLanguages]>)[key];
        if (!loader) return null;
        await h.loadLanguage(loader);
        return knownName(h, key);
      } catch (e) {
        console.error("Failed to load code highlighting:", e);
        languages.delete(key);
        return null;
      }
    })();
    languages.set(key, p);
  }
  return p;
}

/** Highlights with both themes (dark colours as CSS variables); null for an unknown language. */
export async function highlight(code: string, lang: string): Promise<Root | null> {
  const name = await loadLanguage(lang);
  if (!name) return null;
  try {
    const h = await loadHighlighter();
    return h.codeToHast(code, { lang: name, themes: { light: LIGHT_THEME, dark: DARK_THEME }, defaultColor: "light" }) as Root;
  } catch (e) {
    console.error("Failed to highlight code:", e);
    return null;
  }
}
