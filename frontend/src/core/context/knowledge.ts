// Knowledge retrieval: the model picks a product's sources by their descriptions; the picked ones are
// read (file) or downloaded (address) and placed in the system prompt.
import { fs, httpFetch } from "../host";
import type { CurlProvider, ProviderSelection } from "../providers/types";
import type { KnowledgeSource } from "../data/knowledgeSources";
import { askModel, stripFences, type ModelEngine } from "./engine";
import { Timers } from "../state/timers";

export const KNOWLEDGE_TEXT_LIMIT = 3000;
export const URL_TIME_LIMIT_MS = 8000;
/** Bodies longer than this are not read further: the block keeps only the first characters anyway. */
export const URL_SIZE_LIMIT_BYTES = 2 * 1024 * 1024;
const MIN_QUESTION_LENGTH = 15;

export const SOURCE_SELECTION_PROMPT = [
  "You are a source selection assistant.",
  "Given a user question and a list of available knowledge sources,",
  "decide which sources (if any) contain information needed to answer the question.",
  "Return ONLY a JSON array of source IDs. No explanation. No markdown.",
  "If no sources are needed, return: []",
].join("\n");

function parseIdList(answer: string): unknown[] {
  const text = stripFences(answer);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    const start = text.indexOf("[");
    const end = start < 0 ? -1 : text.indexOf("]", start);
    if (end < 0) return [];
    try {
      parsed = JSON.parse(text.slice(start, end + 1));
    } catch {
      return [];
    }
  }
  return Array.isArray(parsed) ? parsed : [];
}

/** The ids of the sources the model needs for the question; empty on any failure. */
export async function selectKnowledgeSources(
  question: string,
  sources: KnowledgeSource[],
  provider: CurlProvider | undefined,
  selectedProvider: ProviderSelection,
  model: ModelEngine,
): Promise<string[]> {
  try {
    if (sources.length === 0 || question.trim().length < MIN_QUESTION_LENGTH) return [];
    const lines = sources.map((s) => `ID: ${s.id} | Type: ${s.source_type} | Description: ${s.description}`);
    const userMessage = [
      `User question: "${question}"`,
      "",
      "Available sources:",
      ...lines,
      "",
      "Which source IDs are needed to answer this question? Return JSON array of IDs only.",
    ].join("\n");
    const answer = await askModel(model, { provider, selectedProvider, systemPrompt: SOURCE_SELECTION_PROMPT, userMessage });
    if (!answer.ok) throw new Error(answer.message);
    const known = new Set(sources.map((s) => s.id));
    return parseIdList(answer.text).filter((id): id is string => typeof id === "string" && known.has(id));
  } catch (e) {
    console.error("RAG routing failed silently:", e);
    return [];
  }
}

export function htmlToText(html: string): string {
  return html
    .replace(/<script[\s\S]*?<\/script>/gi, "")
    .replace(/<style[\s\S]*?<\/style>/gi, "")
    .replace(/<[^>]+>/g, " ")
    .replace(/&nbsp;/g, " ")
    .replace(/&amp;/g, "&")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/\s+/g, " ")
    .trim();
}

const TEXT_TYPES = /^(text\/|application\/(json|xhtml\+xml|xml)\b)/i;

async function readLimited(res: Response, limit: number): Promise<string> {
  if (!res.body) return "";
  const reader = res.body.getReader();
  const pieces: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pieces.push(value);
    size += value.length;
    if (size >= limit) {
      await reader.cancel().catch(() => {});
      break;
    }
  }
  const all = new Uint8Array(Math.min(size, limit));
  let at = 0;
  for (const p of pieces) {
    const part = p.subarray(0, all.length - at);
    all.set(part, at);
    at += part.length;
    if (at >= all.length) break;
  }
  return new TextDecoder().decode(all);
}

/** Downloads a web page through the HTTP plugin (not bound by the page's origin): text and HTML only. */
export async function fetchUrlText(address: string, timeoutMs = URL_TIME_LIMIT_MS, sizeLimit = URL_SIZE_LIMIT_BYTES): Promise<string> {
  const abort = new AbortController();
  // The request's deadline, cleared when it ends.
  const deadline = new Timers();
  deadline.later(timeoutMs, () => abort.abort(new Error(`Timed out after ${timeoutMs} ms`)));
  try {
    const res = await httpFetch(address, {
      method: "GET",
      headers: { "User-Agent": "Mozilla/5.0 (compatible; Halvora/1.0)", Accept: "text/html,text/plain,application/json" },
      signal: abort.signal,
    });
    if (res.status < 200 || res.status > 299) {
      res.body?.cancel().catch(() => {});
      throw new Error(`HTTP ${res.status}: ${res.statusText}`);
    }
    const type = res.headers.get("content-type") ?? "";
    if (type && !TEXT_TYPES.test(type.trim())) {
      res.body?.cancel().catch(() => {});
      throw new Error(`Unsupported content type: ${type}`);
    }
    const body = await readLimited(res, sizeLimit);
    return type.includes("text/html") ? htmlToText(body) : body.trim();
  } finally {
    deadline.cancelAll();
  }
}

export async function readFileText(path: string): Promise<string> {
  return (await fs.readTextFile(path)).trim();
}

/** One "## Knowledge Source" section, or undefined when the source gives no text or fails. */
export async function fetchKnowledgeSource(source: KnowledgeSource): Promise<string | undefined> {
  try {
    let text = source.source_type === "url" ? await fetchUrlText(source.source_value) : await readFileText(source.source_value);
    if (!text) return undefined;
    if (text.length > KNOWLEDGE_TEXT_LIMIT) text = `${text.slice(0, KNOWLEDGE_TEXT_LIMIT)}\n[Content truncated]`;
    const where = source.source_type === "url" ? `(${source.source_value})` : "(local file)";
    return `## Knowledge Source: ${source.title}\n${where}\n\n${text}\n`;
  } catch (e) {
    console.error(`Failed to fetch RAG source "${source.title}":`, e);
    return undefined;
  }
}

export async function buildKnowledgeBlock(sources: KnowledgeSource[]): Promise<string> {
  if (sources.length === 0) return "";
  const sections = (await Promise.all(sources.map(fetchKnowledgeSource))).filter((s): s is string => Boolean(s));
  if (sections.length === 0) return "";
  return ["## Retrieved Knowledge", "", ...sections].join("\n");
}
