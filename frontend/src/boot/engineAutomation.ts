// Under WebDriver automation (the end-to-end tests and the benchmark) the engines are reachable
// from the driver's scripts with the stored settings; in a normal run nothing is exposed.
import { askWithStoredSettings, isHostedModeActive, transcribeWithStoredSettings } from "../core/chatServices";
import { collectAnswer } from "../core/engines/chat";
import { composeSystemPrompt } from "../core/engines/compose";
import { setBodyReadProbe } from "../core/host/http";
import { readResponseSettings } from "../core/settings/readers";
import { browserStorage } from "../core/settings/storage";

export interface EngineAutomation {
  fetchAIResponse: typeof askWithStoredSettings;
  collectAnswer: typeof collectAnswer;
  composeSystemPrompt(base: string): string;
  isHostedModeActive(): boolean;
  transcribeAudio: typeof transcribeWithStoredSettings;
  /** Asks and collects in one call: what a driver script can await. */
  ask(request: Parameters<typeof askWithStoredSettings>[0]): ReturnType<typeof collectAnswer>;
  transcribe: typeof transcribeWithStoredSettings;
  /** For the stream benchmark: the time of every body piece read from the HTTP plugin. */
  setBodyReadProbe: typeof setBodyReadProbe;
}

declare global {
  interface Window {
    __HALVORA_ENGINES__?: EngineAutomation;
  }
}

if (typeof window !== "undefined" && typeof navigator !== "undefined" && navigator.webdriver) {
  window.__HALVORA_ENGINES__ = {
    fetchAIResponse: (request) => askWithStoredSettings(request),
    collectAnswer,
    composeSystemPrompt: (base) => composeSystemPrompt(base, readResponseSettings(browserStorage)),
    isHostedModeActive: () => isHostedModeActive(),
    transcribeAudio: (request) => transcribeWithStoredSettings(request),
    ask: (request) => collectAnswer(askWithStoredSettings(request)),
    transcribe: (request) => transcribeWithStoredSettings(request),
    setBodyReadProbe,
  };
}
