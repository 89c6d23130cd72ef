// Turns the back end's shortcut events into calls on the overlay's controllers. One listener per
// event for the whole page, however many controllers use the bridge.
import { useEffect } from "react";
import { onHostEvent, type Unlisten } from "../../core/host";
import { windows } from "../../core/host/commands";
import { Store } from "../../core/state/store";

export const SCREENSHOT_DEBOUNCE_MS = 300;
const FOCUS_DELAY_MS = 100;
export const REGISTRATION_ERROR_EVENT = "shortcutRegistrationError";

type Callback = () => unknown;
interface Focusable {
  focus(): void;
}

const LISTENERS = [
  ["focus-text-input", "focus"],
  ["start-audio-recording", "audio"],
  ["trigger-screenshot", "screenshot"],
  ["toggle-system-audio", "system audio"],
  ["custom-shortcut-triggered", "custom shortcut"],
  ["shortcut-registration-error", "shortcut registration error"],
] as const;

/**
 * Until the page says so, the back end holds the keys typed into a bar whose page is starting
 * (they would reach no input). Once the page has acted on the shortcut that showed the bar (its
 * input focused, the call started), or its input took the focus otherwise (a click into it after
 * a reload), they go where its focus is, in order.
 */
export function takeHeldKeys(): void {
  windows.pageTakesKeys().catch((e: unknown) => console.error("Failed to take the held keys:", e));
}

/** A store for its timers alone: the bridge has no state a view reads. */
export class ShortcutEventBridge extends Store<Record<string, never>> {
  private handles: Partial<Record<(typeof LISTENERS)[number][0], Unlisten>> = {};
  private lastScreenshot = 0;
  private input: Focusable | null = null;
  private audioCallback: Callback | undefined;
  private screenshotCallback: Callback | undefined;
  private systemAudioCallback: Callback | undefined;
  private readonly custom = new Map<string, Callback>();
  private setup: Promise<void> = Promise.resolve();
  private listening = false;

  constructor(private readonly now: () => number = Date.now) {
    super({});
  }

  registerInputRef(input: Focusable | null): void {
    this.input = input;
  }
  registerAudioCallback(fn: Callback | undefined): void {
    this.audioCallback = fn;
  }
  registerScreenshotCallback(fn: Callback | undefined): void {
    this.screenshotCallback = fn;
  }
  registerSystemAudioCallback(fn: Callback | undefined): void {
    this.systemAudioCallback = fn;
  }
  registerCustomShortcutCallback(action: string, fn: Callback): void {
    this.custom.set(action, fn);
  }
  unregisterCustomShortcutCallback(action: string): void {
    this.custom.delete(action);
  }

  /** Replaces the page's listeners; overlapping set-ups run one after the other. */
  setupListeners(): Promise<void> {
    this.listening = true;
    this.setup = this.setup.then(() => this.replaceListeners());
    return this.setup;
  }

  /**
   * Settles once the page listens to every event, setting the listeners up when no user of the
   * bridge has yet. An event the back end sends before then is lost, so whatever can make it send
   * one waits for this (the registration failure of a second running copy, for one).
   */
  whenListening(): Promise<void> {
    return this.listening ? this.setup : this.setupListeners();
  }

  private async replaceListeners(): Promise<void> {
    for (const [event, name] of LISTENERS) {
      const off = this.handles[event];
      delete this.handles[event];
      try {
        off?.();
      } catch (e) {
        console.warn(`Error cleaning up ${name} listener:`, e);
      }
    }
    try {
      for (const [event] of LISTENERS) {
        this.handles[event] = await onHostEvent(event, (payload) => this.dispatch(event, payload));
      }
    } catch (e) {
      console.error("Failed to setup event listeners:", e);
    }
  }

  private dispatch(event: (typeof LISTENERS)[number][0], payload: unknown): void {
    switch (event) {
      case "focus-text-input":
        this.later(FOCUS_DELAY_MS, () => {
          this.input?.focus();
          this.takeKeys();
        });
        return;
      case "start-audio-recording":
        this.audioCallback?.();
        this.takeKeys();
        return;
      case "trigger-screenshot":
        this.onScreenshot();
        return;
      case "toggle-system-audio":
        this.systemAudioCallback?.();
        this.takeKeys();
        return;
      case "custom-shortcut-triggered": {
        const action = typeof payload === "object" && payload !== null ? String((payload as { action?: unknown }).action ?? "") : "";
        const fn = this.custom.get(action);
        if (fn) fn();
        else console.warn(`No callback registered for custom shortcut: ${action}`);
        return;
      }
      case "shortcut-registration-error":
        window.dispatchEvent(new CustomEvent(REGISTRATION_ERROR_EVENT, { detail: payload }));
        return;
    }
  }

  private takeKeys(): void {
    takeHeldKeys();
  }

  private onScreenshot(): void {
    const now = this.now();
    if (now - this.lastScreenshot < SCREENSHOT_DEBOUNCE_MS) return;
    this.lastScreenshot = now;
    const fn = this.screenshotCallback;
    if (!fn) {
      console.warn("Screenshot shortcut triggered but no callback registered.");
      return;
    }
    try {
      const result = fn();
      if (result instanceof Promise) result.catch((e) => console.error("Screenshot shortcut callback failed:", e));
    } catch (e) {
      console.error("Failed to run screenshot shortcut callback:", e);
    }
  }
}

/** The page's one bridge. */
export const shortcutListeners = new ShortcutEventBridge();

/** Sets the page's listeners up once per user of the bridge; they stay for the life of the page. */
export function useShortcutEventBridge(bridge: ShortcutEventBridge = shortcutListeners): ShortcutEventBridge {
  useEffect(() => {
    void bridge.setupListeners();
  }, [bridge]);
  return bridge;
}
