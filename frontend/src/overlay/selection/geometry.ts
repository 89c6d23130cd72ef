import type { SelectionCoords } from "../../core/host/commands";

export interface Point {
  x: number;
  y: number;
}
export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const MIN_SELECTION = 10;

/** The rectangle spanned by a drag, whichever way it went. */
export function spanned(start: Point, end: Point): Rect {
  return { left: Math.min(start.x, end.x), top: Math.min(start.y, end.y), width: Math.abs(end.x - start.x), height: Math.abs(end.y - start.y) };
}

export function bigEnough(r: Rect): boolean {
  return r.width >= MIN_SELECTION && r.height >= MIN_SELECTION;
}

/** Page pixels to the monitor's physical pixels, to the nearest integer (halves upward). */
export function toPhysical(r: Rect, devicePixelRatio: number | undefined): SelectionCoords {
  const ratio = devicePixelRatio || 1;
  const px = (v: number) => Math.floor(v * ratio + 0.5);
  return { x: px(r.left), y: px(r.top), width: px(r.width), height: px(r.height) };
}
