// What the dashboard chat asks of the engines and the data layer; tests hand in their own.
import type { AppState } from "../../core/app/store";
import { buildContext, type BuiltContext, type ContextInput } from "../../core/context/buildContext";
import { extractMemories } from "../../core/context/memoryExtraction";
import { getConversation, saveConversation, type Conversation } from "../../core/data/conversations";
import { claimConversation, releaseConversation } from "../../core/data/ownership";
import { fetchAIResponse, isHostedModeActive, type ChatItem, type ChatRequest } from "../../core/engines/chat";
import { getResponseSettings } from "../../core/engines/compose";
import { transcribeAudio, type Transcription } from "../../core/engines/stt";
import type { CurlProvider, ProviderSelection } from "../../core/providers/types";

export const DASHBOARD_CHAT_OWNER = "dashboard-chat";

export interface DashboardChatServices {
  fetchAIResponse(request: ChatRequest): AsyncIterable<ChatItem>;
  isHostedModeActive(): boolean | Promise<boolean>;
  buildContext(request: ContextInput): Promise<BuiltContext>;
  getConversation(id: string): Promise<Conversation | null | undefined>;
  saveConversation(conversation: Conversation): Promise<unknown>;
  extractMemories(messages: { role: string; content: string }[], conversationId: string, provider: CurlProvider | undefined, selection: ProviderSelection): Promise<void>;
  transcribe(audio: Blob, provider: CurlProvider | undefined, selection: ProviderSelection): Promise<Transcription>;
  autoScroll(): boolean;
  /** False when another view of this page (the overlay chat it was handed to) writes the conversation. */
  claimConversation(id: string): boolean;
  releaseConversation(id: string): void;
}

export type DashboardChatApp = Pick<AppState, "allAiProviders" | "selectedAIProvider" | "allSttProviders" | "selectedSttProvider" | "selectedAudioDevices">;

export const defaultDashboardChatServices: DashboardChatServices = {
  fetchAIResponse,
  isHostedModeActive,
  buildContext,
  getConversation,
  saveConversation,
  extractMemories,
  transcribe: async (audio, provider, selection) => {
    const hosted = await isHostedModeActive();
    return transcribeAudio({ audio, provider: hosted ? undefined : provider, selectedProvider: selection });
  },
  autoScroll: () => getResponseSettings().autoScroll,
  claimConversation: (id) => claimConversation(id, DASHBOARD_CHAT_OWNER),
  releaseConversation: (id) => releaseConversation(id, DASHBOARD_CHAT_OWNER),
};
