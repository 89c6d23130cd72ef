// The application commands and events the overlay uses, in one place.
import { invoke, listenEffect, type HostEvent, type Unlisten } from "../core/host";

export interface SelectionCoords {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const windows = {
  openDashboard: () => invoke<null>("open_dashboard"),
  setWindowHeight: (height: number) => invoke<null>("set_window_height", { height: Math.max(0, Math.round(height)) }),
};

export const capture = {
  startScreenCapture: () => invoke<null>("start_screen_capture"),
  captureSelectedArea: (coords: SelectionCoords, monitorIndex: number) => invoke<string>("capture_selected_area", { coords, monitorIndex }),
  closeOverlayWindow: (reason?: string) => invoke<null>("close_overlay_window", reason === undefined ? {} : { reason }),
  captureToBase64: () => invoke<string>("capture_to_base64"),
};

export const shortcuts = {
  update: (config: unknown) => invoke<null>("update_shortcuts", { config }),
};

export function onHostEventEffect<T = unknown>(event: string, handler: (payload: T, e: HostEvent<T>) => void, onError?: (e: unknown) => void): Unlisten {
  return listenEffect<T>(event, (e) => handler(e.payload, e), onError);
}
