// Small pieces the overlay's two answer panels (the chat and the live call) share.

/** The conversation a dashboard selection names, or null when the value or the id does not read. */
export async function loadSelected<C>(value: string | null, get: (id: string) => Promise<C | null | undefined>): Promise<C | null> {
  if (!value) return null;
  let id: unknown;
  try {
    id = (JSON.parse(value) as { id?: unknown } | null)?.id;
  } catch (e) {
    console.error("Failed to parse conversation selection:", e);
    return null;
  }
  if (typeof id !== "string" || !id) return null;
  return (await get(id).catch(() => null)) ?? null;
}

/** Scrolls the panel a step on an arrow key; false for any other key. */
export function scrollOnArrow(e: { key: string; preventDefault(): void }, area: { scrollBy(options: ScrollToOptions): void } | null): boolean {
  if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return false;
  e.preventDefault();
  area?.scrollBy({ top: e.key === "ArrowDown" ? 100 : -100, behavior: "smooth" });
  return true;
}
