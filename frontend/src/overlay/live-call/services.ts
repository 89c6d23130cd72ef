// What the live call asks of the engines and the data layer; `defaultLiveCallServices` wires the
// real ones, tests hand in their own.
import type { AppState } from "../../core/app/store";
import type { BuiltContext, ContextInput } from "../../core/context/buildContext";
import type { ChatTurn } from "../../core/context/memoryExtraction";
import type { Conversation } from "../../core/data/conversations";
import type { ChatItem, ChatRequest } from "../../core/engines/chat";
import type { SttRequest, Transcription } from "../../core/engines/stt";
import type { CurlProvider, ProviderSelection } from "../../core/providers/types";

export type { ChatItem, ChatRequest } from "../../core/engines/chat";
export type { Conversation, Message } from "../../core/data/conversations";

export interface LiveCallServices {
  transcribeAudio(request: SttRequest): Promise<Transcription>;
  fetchAIResponse(request: ChatRequest): AsyncIterable<ChatItem>;
  isHostedModeActive(): boolean | Promise<boolean>;
  buildContext(input: ContextInput): Promise<BuiltContext>;
  extractMemories(messages: ChatTurn[], conversationId: string, provider: CurlProvider | undefined, selection: ProviderSelection): Promise<void>;
  getConversation(id: string): Promise<Conversation | null | undefined>;
  saveConversation(conversation: Conversation): Promise<unknown>;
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
