// The app's chat services: the engines with the stored settings, the context builder and the
// memory extraction asking the same engine, and the conversation store.
import { buildContext } from "./context/buildContext";
import type { ModelEngine } from "./context/engine";
import { extractMemories } from "./context/memoryExtraction";
import { getConversation, saveConversation } from "./data/conversations";
import { fetchAIResponse, type ChatRequest, type ChatStream } from "./engines/chat";
import type { ChatServices } from "./engines/exchange";
import { transcribeAudio, type SttRequest, type Transcription } from "./engines/stt";
import { readHostedEnabled, readResponseSettings } from "./settings/readers";
import { browserStorage, type SettingsStorage } from "./settings/storage";

/** True exactly when the stored hosted-mode setting reads "true". */
export const isHostedModeActive = (storage: SettingsStorage = browserStorage): boolean => readHostedEnabled(storage);

export type StoredChatRequest = Omit<ChatRequest, "hosted" | "responseSettings">;

/** The chat engine with the hosted flag and the response settings as stored now. */
export function askWithStoredSettings(request: StoredChatRequest, storage: SettingsStorage = browserStorage): ChatStream {
  return fetchAIResponse({ ...request, hosted: readHostedEnabled(storage), responseSettings: readResponseSettings(storage) });
}

/** The speech-to-text engine in the hosted mode stored now. */
export function transcribeWithStoredSettings(request: Omit<SttRequest, "hosted">, storage: SettingsStorage = browserStorage): Promise<Transcription> {
  return transcribeAudio({ ...request, hosted: readHostedEnabled(storage) });
}

/** The engine of the side requests (summaries, source selection, memory extraction). */
export const storedModelEngine =
  (storage: SettingsStorage = browserStorage): ModelEngine =>
  (request) =>
    askWithStoredSettings({ ...request, history: [], imagesBase64: [] }, storage);

export function storedChatServices(storage: SettingsStorage = browserStorage): ChatServices {
  const model = storedModelEngine(storage);
  return {
    fetchAIResponse,
    isHostedModeActive: () => isHostedModeActive(storage),
    responseSettings: () => readResponseSettings(storage),
    buildContext: (input) => buildContext(input, model),
    extractMemories: (messages, conversationId, provider, selection) => extractMemories(messages, conversationId, provider, selection, model),
    getConversation,
    saveConversation,
  };
}
