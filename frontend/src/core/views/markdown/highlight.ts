// Code highlighting. The highlighter and each grammar are loaded the first time an answer needs them.
import type { Root } from "hast";
import type { HighlighterCore } from "shiki/core";

export const LIGHT_THEME = "github-light";
export const DARK_THEME = "github-dark";

let highlighter: Promise<HighlighterCore> | undefined;
let ready: HighlighterCore | undefined;
const languages = new Map<string, Promise<string | null>>();
const resolved = new Map<string, string | null>();

function loadHighlighter(): Promise<HighlighterCore> {
  highlighter ??= (async () => {
    const [{ createHighlighterCore }, { createJavaScriptRegexEngine }, light, dark] = await Promise.all([
      import("shiki/core"),
      import("shiki/engine/javascript"),
      import("shiki/themes/github-light.mjs"),
      import("shiki/themes/github-dark.mjs"),
    ]);
    const h = await createHighlighterCore({ themes: [light.default, dark.default], langs: [], engine: createJavaScriptRegexEngine({ forgiving: true }) });
    ready = h;
    return h;
  })();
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

/**
 * Loads the highlighter and its themes when the page is idle, so the first code block of an answer
 * waits only for its grammar.
 */
export function warmHighlighter(): void {
  if (highlighter) return;
  const start = () => void loadHighlighter().catch((e) => console.error("Failed to load code highlighting:", e));
  if (typeof requestIdleCallback === "function") requestIdleCallback(start, { timeout: 5000 });
  else setTimeout(start, 1000);
}

/** The loaded grammar's name for `lang`, or null when none is known; undefined while not loaded yet. */
export function loadedLanguage(lang: string): string | null | undefined {
  return ready ? resolved.get(lang.toLowerCase()) : undefined;
}

/** Loads the highlighter and the grammar for `lang`; answers the grammar's name, or null for an unknown one. */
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
        return null;
      }
    })().then((name) => {
      resolved.set(key, name);
      return name;
    });
    languages.set(key, p);
  }
  return p;
}

/** Highlights with both themes (dark colours as CSS variables); null until the grammar is loaded. */
export function highlightToHast(code: string, lang: string): Root | null {
  const name = loadedLanguage(lang);
  if (!ready || !name) return null;
  try {
    return ready.codeToHast(code, { lang: name, themes: { light: LIGHT_THEME, dark: DARK_THEME }, defaultColor: "light" }) as Root;
  } catch (e) {
    console.error("Failed to highlight code:", e);
    return null;
  }
}
