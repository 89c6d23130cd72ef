import { appWindow } from "../host";

/** Moves the window while the main button is held on a drag region. */
export function startDrag(e: { button: number }): void {
  if (e.button !== 0) return;
  appWindow.startDragging().catch((err) => console.error("Failed to start dragging:", err));
}
