// The host window's own settings: whether the app icon shows, and whether the window stays on top.
import { onHostEvent, windows, type HostEventName, type Unlisten } from "../host";
import { deepEqual } from "../equal";

export interface WindowSettings {
  visible: boolean;
  onTop: boolean;
}

/** Sends window settings to the host, each set once: values applied, or being applied, are not sent again. */
export class WindowSettingsApplier {
  private applied: WindowSettings | undefined;
  private applying: WindowSettings | undefined;

  apply(want: WindowSettings): void {
    // Skipped only when the same values were applied, or are being applied; a failed one is sent again.
    if (deepEqual(this.applying ?? this.applied, want)) return;
    this.applying = want;
    Promise.all([windows.setAppIconVisibility(want.visible), windows.setAlwaysOnTop(want.onTop)]).then(
      () => {
        if (this.applying === want) this.applied = want;
      },
      (e) => {
        if (this.applying === want) this.applied = undefined;
        console.error("Failed to apply customizable settings:", e);
      },
    ).finally(() => {
      if (this.applying === want) this.applying = undefined;
    });
  }
}

/**
 * Follows the host's app-icon events: on hide the icon goes when `hiddenWanted` says so, on show it
 * comes back. Answers the function that stops following them.
 */
export function followAppIconEvents(hiddenWanted: () => boolean): Unlisten {
  const subs: Unlisten[] = [];
  let stopped = false;
  const add = (event: HostEventName, handler: () => void) => {
    onHostEvent(event, handler).then(
      (u) => (stopped ? u() : subs.push(u)),
      (e) => console.error("Failed to set app icon visibility:", e),
    );
  };
  add("handle-app-icon-on-hide", () => {
    if (hiddenWanted()) setAppIconVisible(false);
  });
  add("handle-app-icon-on-show", () => setAppIconVisible(true));
  return () => {
    stopped = true;
    for (const u of subs.splice(0)) u();
  };
}

function setAppIconVisible(visible: boolean): void {
  windows.setAppIconVisibility(visible).catch((e) => console.error("Failed to set app icon visibility:", e));
}
