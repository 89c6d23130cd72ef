// What the overlay chat asks of the engines and the data layer; the real ones are wired in
// `defaultChatServices`, tests hand in their own.
import type { AppState } from "../../core/app/store";
import type { BuiltContext, ContextInput } from "../../core/context/buildContext";
import type { ChatItem } from "../../core/context/engine";
import { makeTitle, type Conversation } from "../../core/data/conversations";
import { makeConversationId, makeMessageId, makeRequestId } from "../../core/data/ids";
import type { CurlProvider, ProviderSelection } from "../../core/providers/types";


export interface ChatRequest {
  provider?: CurlProvider;
  selectedProvider: ProviderSelection;
  systemPrompt: string;
  history: { role: string; content: string }[];
  userMessage: string;
  imagesBase64: string[];
  signal?: AbortSignal;
}

export type { ChatItem } from "../../core/context/engine";
export type { Conversation, Message } from "../../core/data/conversations";
export type { ContextInput as ContextRequest, BuiltContext } from "../../core/context/buildContext";

export interface ChatServices {
  fetchAIResponse(request: ChatRequest): AsyncIterable<ChatItem>;
  isHostedModeActive(): boolean | Promise<boolean>;
  buildContext(request: ContextInput): Promise<BuiltContext>;
  getConversation(id: string): Promise<Conversation | null | undefined>;
  saveConversation(conversation: Conversation): Promise<unknown>;
  extractMemories(messages: { role: string; content: string }[], conversationId: string, provider: CurlProvider | undefined, selection: ProviderSelection): Promise<void>;
  /** The answer as one non-null, non-array object (bare or as one fence), or null for prose. */
  readWholeJsonObject(text: string): Record<string, unknown> | null;
  autoScroll(): boolean;
  /** Who may write an opened conversation; without it the chat writes every conversation it has. */
  ownership?: ChatOwnership;
}

/** This chat's side of the one-writer-per-conversation rule (the live call shares the page). */
export interface ChatOwnership {
  /** Records a conversation this chat started; false when another view holds it. */
  claim(id: string): boolean;
  maySave(id: string): boolean;
  release(id: string): void;
  /** Calls `listener` when another view takes a conversation over. */
  onTaken(listener: (id: string) => void): () => void;
  /** Calls `listener` when the view that held a conversation lets it go. */
  onReleased(listener: (id: string) => void): () => void;
}

export type ChatAppState = Pick<AppState, "systemPrompt" | "allAiProviders" | "selectedAIProvider" | "screenshotConfiguration" | "supportsImages">;

export const ids = {
  conversation: () => makeConversationId("chat"),
  request: () => makeRequestId(),
  message: (role: string, time?: number) => makeMessageId(role, time),
  title: makeTitle,
};
