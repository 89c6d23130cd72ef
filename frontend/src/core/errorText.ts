/**
 * The text to show for a failure: an error's message, a rejected text (the host answers errors as
 * text), else `fallback`.
 */
export function errorText(e: unknown, fallback: string): string {
  if (e instanceof Error && e.message) return e.message;
  if (typeof e === "string" && e) return e;
  return fallback;
}
