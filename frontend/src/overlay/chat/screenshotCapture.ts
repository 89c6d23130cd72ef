// The screenshot button's two roads: the whole screen taken at once, or an area the user selects
// in the back end's selection window, which ends in "captured-selection" or "capture-closed".
import { capture } from "../../core/host/commands";
import { takeHeldScreenshot } from "../../core/capture/heldImages";
import type { ScreenshotConfig } from "../../core/settings/readers";
import type { Cancel } from "../../core/state/timers";

const HANDLING_RESET_MS = 100;

export interface ScreenshotParts {
  config(): ScreenshotConfig;
  /** The picture taken: sent with `prompt`, or attached without one. */
  submit(png: string, prompt: string | undefined, size?: number): Promise<void>;
  /** The button shows that a picture is on its way, or no longer. */
  loading(on: boolean): void;
  /** No picture could be taken. */
  failed(): void;
  later(ms: number, fn: () => void): Cancel | void;
}

const promptOf = (config: ScreenshotConfig) => (config.mode === "auto" ? config.autoPrompt : undefined);

export class ScreenshotCapture {
  // A screenshot was asked for / a selection is being handled.
  private awaited = false;
  private handling = false;
  // Starting a selection while one is open makes the back end close the old one first; its
  // "capture-closed" must not end the wait for the new one.
  private selectionOpen = false;
  private staleCloses = 0;

  constructor(private readonly parts: ScreenshotParts) {}

  take = async (): Promise<void> => {
    const config = this.parts.config();
    this.awaited = true;
    this.parts.loading(true);
    try {
      if (config.enabled) {
        const shot = await takeHeldScreenshot();
        await this.parts.submit(shot.data, promptOf(config), shot.size);
        this.awaited = false;
        this.parts.loading(false);
      } else {
        this.handling = false;
        const reopening = this.selectionOpen;
        if (reopening) this.staleCloses++;
        this.selectionOpen = true;
        try {
          await capture.startScreenCapture();
        } catch (e) {
          // A refused restart leaves the open selection in place: keep waiting for it.
          if (!reopening) throw e;
          this.staleCloses = Math.max(0, this.staleCloses - 1);
          console.error("Failed to restart screen capture:", e);
        }
      }
    } catch (e) {
      console.error("Failed to capture screenshot:", e);
      this.awaited = this.handling = false;
      this.parts.failed();
    }
  };

  async selected(png: string): Promise<void> {
    this.selectionOpen = false;
    this.staleCloses = 0;
    if (!this.awaited || this.handling) return;
    this.handling = true;
    try {
      await this.parts.submit(png, promptOf(this.parts.config()));
    } catch (e) {
      console.error("Error processing selection:", e);
    }
    this.awaited = false;
    this.parts.loading(false);
    this.parts.later(HANDLING_RESET_MS, () => (this.handling = false));
  }

  closed(): void {
    if (this.staleCloses > 0) {
      this.staleCloses--;
      return;
    }
    this.selectionOpen = false;
    this.awaited = this.handling = false;
    this.parts.loading(false);
  }
}
