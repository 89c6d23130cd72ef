// Reads JSON out of a model's answer. Every request carries the language sentence and the
// formatting rules, so even a prompt that asks for bare JSON often gets a fenced block (```json,
// ```JSON, or no tag) with a sentence before or after it.

const FENCE = /```[ \t]*([A-Za-z][\w+.-]*)?[ \t]*\r?\n?([\s\S]*?)```/g;

function tryParse(text: string): { value: unknown } | undefined {
  const t = text.trim();
  if (t === "") return undefined;
  try {
    return { value: JSON.parse(t) };
  } catch {
    return undefined;
  }
}

/** End index (exclusive) of the bracketed value starting at `start`, skipping strings; -1 when it is not closed. */
function matchingClose(text: string, start: number): number {
  const stack: string[] = [];
  let inString = false;
  for (let i = start; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
      continue;
    }
    if (c === '"') inString = true;
    else if (c === "{") stack.push("}");
    else if (c === "[") stack.push("]");
    else if (c === "}" || c === "]") {
      if (stack.pop() !== c) return -1;
      if (stack.length === 0) return i + 1;
    }
  }
  return -1;
}

/** Every JSON value the answer may mean, most likely first: fenced blocks, the whole text, then bracketed runs inside it. */
function* candidates(answer: string): Generator<unknown> {
  for (const m of answer.matchAll(FENCE)) {
    const parsed = tryParse(m[2]) ?? (m[1] && !/^json$/i.test(m[1]) ? tryParse(`${m[1]}${m[2]}`) : undefined);
    if (parsed) yield parsed.value;
  }
  const whole = tryParse(answer);
  if (whole) yield whole.value;
  for (let i = 0; i < answer.length; i++) {
    const c = answer[i];
    if (c !== "{" && c !== "[") continue;
    const end = matchingClose(answer, i);
    if (end < 0) continue;
    const parsed = tryParse(answer.slice(i, end));
    if (parsed) {
      yield parsed.value;
      i = end - 1;
    }
  }
}

export function isJsonObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

/** The first JSON value in the answer, or undefined when it holds none. */
export function readJson(answer: string): unknown {
  for (const v of candidates(answer)) return v;
  return undefined;
}

/** The first JSON object (not null, not a list) in the answer, or null. */
export function readJsonObject(answer: string): Record<string, unknown> | null {
  for (const v of candidates(answer)) if (isJsonObject(v)) return v;
  return null;
}

function asObject(text: string): Record<string, unknown> | null {
  const parsed = tryParse(text);
  return parsed && isJsonObject(parsed.value) ? parsed.value : null;
}

const WHOLE_FENCE = /^```[ \t]*(?:json)?[ \t]*\r?\n?([\s\S]*?)```$/i;

/**
 * The answer as one JSON object: the whole text, or one fenced block that is the whole text.
 * Prose that quotes an object ("Reply with {"ok": true} when ready") is no object: it must stay
 * the answer, not be taken for an analysis.
 */
export function readWholeJsonObject(answer: string): Record<string, unknown> | null {
  const t = answer.trim();
  const fenced = WHOLE_FENCE.exec(t);
  return asObject(fenced ? fenced[1] : t);
}

/** True when the answer has the form of a JSON object answer (bare or fenced), whether or not it reads as one. */
export function looksLikeJsonObject(answer: string): boolean {
  const t = answer.trim();
  return t.startsWith("{") || /^```[ \t]*(?:json)?[ \t]*\r?\n?[ \t]*\{/i.test(t);
}

/**
 * The answer as one JSON object once every code fence marker is removed ("```json" and "```",
 * each with the line feed after it): a fenced object reads, an object with prose around it does not.
 */
export function readUnfencedJsonObject(answer: string): Record<string, unknown> | null {
  return asObject(answer.replace(/```json\r?\n?/gi, "").replace(/```\r?\n?/g, ""));
}

/** The first JSON list in the answer, or null. */
export function readJsonArray(answer: string): unknown[] | null {
  for (const v of candidates(answer)) if (Array.isArray(v)) return v;
  return null;
}
