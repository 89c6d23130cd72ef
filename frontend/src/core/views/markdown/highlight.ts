// Code highlighting for the page. Grammars are compiled and code tokenised in a worker: the first
// block of a language costs a few hundred milliseconds there, which would otherwise be a stalled
// frame of a streamed answer. The unit tests, which have no workers, highlight in the page.
import type { Root } from "hast";
import { pause } from "../../state/timers";

type Question = { kind: "language"; lang: string } | { kind: "highlight"; code: string; lang: string };
export type HighlightRequest = { kind: "warm" } | (Question & { id: number });
export type HighlightReply = { id: number; name: string | null } | { id: number; tree: Root | null };

interface Highlighter {
  warm(): void;
  language(lang: string): Promise<string | null>;
  highlight(code: string, lang: string): Promise<Root | null>;
}

function inPage(): Highlighter {
  const core = import("./shiki");
  return {
    warm: () => void core.then((c) => c.loadHighlighter()).catch((e) => console.error("Failed to load code highlighting:", e)),
    language: (lang) => core.then((c) => c.loadLanguage(lang)),
    highlight: (code, lang) => core.then((c) => c.highlight(code, lang)),
  };
}

function inWorker(): Highlighter {
  let worker: Worker | null | undefined;
  let next = 0;
  const pending = new Map<number, (r: HighlightReply | null) => void>();
  const start = (): Worker | null => {
    if (worker !== undefined) return worker;
    try {
      worker = new Worker(new URL("./highlight.worker.ts", import.meta.url), { type: "module" });
    } catch (e) {
      console.error("Failed to start code highlighting:", e);
      return (worker = null);
    }
    worker.onmessage = (e: MessageEvent<HighlightReply>) => {
      pending.get(e.data.id)?.(e.data);
      pending.delete(e.data.id);
    };
    // A worker that fails to load leaves code plain.
    worker.onerror = (e) => {
      console.error("Code highlighting stopped:", e.message);
      worker?.terminate();
      worker = null;
      for (const done of pending.values()) done(null);
      pending.clear();
    };
    return worker;
  };
  const ask = (m: Question) =>
    new Promise<HighlightReply | null>((resolve) => {
      const w = start();
      if (!w) return resolve(null);
      const id = ++next;
      pending.set(id, resolve);
      w.postMessage({ ...m, id });
    });
  return {
    warm: () => start()?.postMessage({ kind: "warm" } satisfies HighlightRequest),
    language: (lang) => ask({ kind: "language", lang }).then((r) => (r && "name" in r ? r.name : null)),
    highlight: (code, lang) => ask({ kind: "highlight", code, lang }).then((r) => (r && "tree" in r ? r.tree : null)),
  };
}

const highlighter: Highlighter = import.meta.env.MODE === "test" ? inPage() : inWorker();

// Answers drawn again (history, a finished stream) take their highlighting from here at once.
const CACHE_SIZE = 64;
const cache = new Map<string, Root>();
const cacheKey = (code: string, lang: string) => `${lang.toLowerCase()}\n${code}`;

/** Gets the highlighter ready while the page is idle, ahead of the first answer with code. */
export function warmHighlighter(): void {
  const start = () => highlighter.warm();
  if (typeof requestIdleCallback === "function") requestIdleCallback(start, { timeout: 5000 });
  // A one-off warm-up where idle callbacks are missing; nothing to stop.
  else void pause(1000).then(start);
}

/** Loads the grammar for `lang`; answers its name, or null for an unknown one. */
export function loadLanguage(lang: string): Promise<string | null> {
  return highlighter.language(lang);
}

/** The highlighting of `code` if it was done before. */
export function cachedHighlight(code: string, lang: string): Root | undefined {
  return cache.get(cacheKey(code, lang));
}

/** Highlights with both themes (dark colours as CSS variables); null for an unknown language. */
export async function highlightCode(code: string, lang: string): Promise<Root | null> {
  const key = cacheKey(code, lang);
  const known = cache.get(key);
  if (known) return known;
  const tree = await highlighter.highlight(code, lang);
  if (tree) {
    cache.set(key, tree);
    if (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value!);
  }
  return tree;
}
