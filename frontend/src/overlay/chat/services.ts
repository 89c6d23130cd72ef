// What the overlay chat asks beyond the chat services; the real ones are wired in
// `defaultChatServices`, tests hand in their own.
import type { AppState } from "../../core/app/store";
import { makeTitle } from "../../core/data/conversations";
import { makeConversationId, makeMessageId } from "../../core/data/ids";
import type { ChatServices } from "../../core/engines/exchange";

export type { ChatItem, ChatRequest } from "../../core/engines/chat";
export type { ChatServices } from "../../core/engines/exchange";
export type { AttachedFile, Conversation, Message } from "../../core/data/conversations";

export interface OverlayChatServices extends ChatServices {
  /** The answer as one non-null, non-array object (bare or as one fence), or null for prose. */
  readWholeJsonObject(text: string): Record<string, unknown> | null;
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
  message: (role: string, time?: number) => makeMessageId(role, time),
  title: makeTitle,
};
