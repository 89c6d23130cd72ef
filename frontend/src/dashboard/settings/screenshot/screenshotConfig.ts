import { STORAGE_KEYS } from "../../../core/settings/keys";
import type { ScreenshotConfig } from "../../../core/settings/readers";
import { browserStorage } from "../../../core/settings/storage";

/** The stored text of a configuration, members always in the order mode, autoPrompt, enabled. */
export function screenshotConfigText(c: ScreenshotConfig): string {
  return JSON.stringify({ mode: c.mode, autoPrompt: c.autoPrompt, enabled: c.enabled });
}

export interface ScreenshotHandlers {
  handleScreenshotModeChange(mode: ScreenshotConfig["mode"]): void;
  handleScreenshotPromptChange(autoPrompt: string): void;
  handleScreenshotEnabledChange(enabled: boolean): void;
}

/** Handlers that replace one member of the current configuration, hand it to the store and store it. */
export function screenshotHandlers(
  current: () => ScreenshotConfig,
  setConfiguration: (c: ScreenshotConfig) => void,
  write: (text: string) => void = (text) => browserStorage.setItem(STORAGE_KEYS.SCREENSHOT_CONFIG, text),
): ScreenshotHandlers {
  const change = (patch: Partial<ScreenshotConfig>) => {
    const next = { ...current(), ...patch };
    setConfiguration(next);
    write(screenshotConfigText(next));
  };
  return {
    handleScreenshotModeChange: (mode) => change({ mode }),
    handleScreenshotPromptChange: (autoPrompt) => change({ autoPrompt }),
    handleScreenshotEnabledChange: (enabled) => change({ enabled }),
  };
}
