// What the live call asks beyond the chat services; `defaultLiveCallServices` wires the real ones,
// tests hand in their own.
import type { AppState } from "../../core/app/store";
import type { ChatServices } from "../../core/engines/exchange";
import type { SttRequest, Transcription } from "../../core/engines/stt";

export type { ChatItem, ChatRequest } from "../../core/engines/chat";
export type { Conversation, Message } from "../../core/data/conversations";

export interface LiveCallServices extends ChatServices {
  transcribeAudio(request: SttRequest): Promise<Transcription>;
  /** Claims the conversation for the live call; false while another view of the page writes it. */
  claimConversation(id: string): boolean;
  /** The call moved on from the conversation: other views may write it. */
  releaseConversation(id: string): void;
  /** The user opened the conversation in the live call: it is the call's to write from now on. */
  takeConversation(id: string): void;
}

export type LiveCallAppState = Pick<
  AppState,
  "selectedSttProvider" | "allSttProviders" | "selectedAIProvider" | "allAiProviders" | "selectedAudioDevices"
>;
