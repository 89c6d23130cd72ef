// Reads JSON out of a model's answer. Every request carries the language sentence and the
// formatting rules, so even a prompt that asks for bare JSON often gets a fenced block (```json,
// ```JSON, or no tag) with a sentence before or after it.

function tryParse(text: string): { value: unknown } | undefined {
  const t = text.trim();
  if (t === "") return undefined;
  try {
    return { value: JSON.parse(t) };
  } catch {
    return undefined;
  }
}

export function isJsonObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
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
