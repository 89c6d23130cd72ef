export const SELECTION_PREFIX = "capture-overlay-";

/** The monitor index of a selection window's label, or undefined for other windows. */
export function selectionMonitorIndex(label: string): number | undefined {
  if (!label.startsWith(SELECTION_PREFIX)) return undefined;
  const part = label.split("-")[2] ?? "";
  // The whole part must be a decimal number: "2x" is no monitor 2.
  const n = /^[0-9]+$/.test(part) ? Number(part) : NaN;
  return Number.isSafeInteger(n) ? n : 0;
}
