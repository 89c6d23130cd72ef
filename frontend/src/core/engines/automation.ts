// Under WebDriver automation (the end-to-end tests and the benchmark) the engines are reachable
// from the driver's scripts; in a normal run nothing is exposed.
import { setBodyReadProbe } from "../host/http";
import { collectAnswer, fetchAIResponse, isHostedModeActive, type ChatRequest } from "./chat";
import { composeSystemPrompt } from "./compose";
import { transcribeAudio, type SttRequest } from "./stt";

export interface EngineAutomation {
  fetchAIResponse: typeof fetchAIResponse;
  collectAnswer: typeof collectAnswer;
  composeSystemPrompt: typeof composeSystemPrompt;
  isHostedModeActive: typeof isHostedModeActive;
  transcribeAudio: typeof transcribeAudio;
  /** Asks and collects in one call: what a driver script can await. */
  ask(request: ChatRequest): ReturnType<typeof collectAnswer>;
  transcribe(request: SttRequest): ReturnType<typeof transcribeAudio>;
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
    fetchAIResponse,
    collectAnswer,
    composeSystemPrompt,
    isHostedModeActive,
    transcribeAudio,
    ask: (request) => collectAnswer(fetchAIResponse(request)),
    transcribe: (request) => transcribeAudio(request),
    setBodyReadProbe,
  };
}
