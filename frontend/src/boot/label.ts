export const SELECTION_PREFIX = "capture-overlay-";

/** The monitor index of a selection window's label, or undefined for other windows. */
export function selectionMonitorIndex(label: string): number | undefined {
  if (!label.startsWith(SELECTION_PREFIX)) return undefined;
  const part = label.split("-")[2] ?? "";
  const n = parseInt(part, 10);
  return Number.isFinite(n) && n >= 0 ? n : 0;
}
