// What the dashboard chat asks beyond the chat services; tests hand in their own.
import type { AppState } from "../../core/app/store";
import { isHostedModeActive, storedChatServices } from "../../core/chatServices";
import { claimConversation, releaseConversation } from "../../core/data/ownership";
import type { ChatServices } from "../../core/engines/exchange";
import { transcribeAudio, type Transcription } from "../../core/engines/stt";
import type { CurlProvider, ProviderSelection } from "../../core/providers/types";

export const DASHBOARD_CHAT_OWNER = "dashboard-chat";

export interface DashboardChatServices extends ChatServices {
  transcribe(audio: Blob, provider: CurlProvider | undefined, selection: ProviderSelection): Promise<Transcription>;
  /** False when another view of this page (the overlay chat it was handed to) writes the conversation. */
  claimConversation(id: string): boolean;
  releaseConversation(id: string): void;
}

export type DashboardChatApp = Pick<AppState, "allAiProviders" | "selectedAIProvider" | "allSttProviders" | "selectedSttProvider" | "selectedAudioDevices">;

export const defaultDashboardChatServices: DashboardChatServices = {
  ...storedChatServices(),
  transcribe: (audio, provider, selection) => {
    const hosted = isHostedModeActive();
    return transcribeAudio({ audio, provider: hosted ? undefined : provider, selectedProvider: selection, hosted });
  },
  claimConversation: (id) => claimConversation(id, DASHBOARD_CHAT_OWNER),
  releaseConversation: (id) => releaseConversation(id, DASHBOARD_CHAT_OWNER),
};
