// What the overlay chat asks of the engines and the data layer; the real ones are wired in
// `defaultChatServices`, tests hand in their own.
import type { AppState } from "../../core/app/store";
import type { CurlProvider, ProviderSelection } from "../../core/providers/types";

export type ChatItem = { type: "piece"; text: string } | { type: "failure"; message: string };

export interface ChatRequest {
  provider?: CurlProvider;
  selectedProvider: ProviderSelection;
  systemPrompt: string;
  history: { role: string; content: string }[];
  userMessage: string;
  imagesBase64: string[];
  signal?: AbortSignal;
}

export interface Message {
  id: string;
  role: "user" | "assistant" | "system";
  content: string;
  timestamp: number;
}

export interface Conversation {
  id: string;
  title: string;
  messages: Message[];
  createdAt: number;
  updatedAt: number;
  productId?: string;
  language?: string;
}

export interface ContextRequest {
  userInput: string;
  conversationMessages: { role: string; content: string }[];
  baseSystemPrompt?: string;
  provider?: CurlProvider;
  selectedProvider: ProviderSelection;
  cachedSummary?: string | null;
  cachedSummaryUpToIndex?: number | null;
  sessionProductId?: string;
}

export interface BuiltContext {
  systemPrompt: string;
  history: { role: string; content: string }[];
  newSummaryText?: string | null;
  newSummaryUpToIndex?: number | null;
}

export interface ChatServices {
  fetchAIResponse(request: ChatRequest): AsyncIterable<ChatItem>;
  isHostedModeActive(): boolean | Promise<boolean>;
  buildContext(request: ContextRequest): Promise<BuiltContext>;
  getConversation(id: string): Promise<Conversation | null | undefined>;
  saveConversation(conversation: Conversation): Promise<unknown>;
  extractMemories(messages: { role: string; content: string }[], conversationId: string, provider: CurlProvider | undefined, selection: ProviderSelection): Promise<void>;
  /** A non-null, non-array object read out of the answer, or null for prose. */
  readJsonObject(text: string): Record<string, unknown> | null;
  autoScroll(): boolean;
  /** Claims the conversation for this chat; false when another owner (the live call) holds it. */
  claimConversation?(id: string): boolean;
}

export type ChatAppState = Pick<AppState, "systemPrompt" | "allAiProviders" | "selectedAIProvider" | "screenshotConfiguration" | "supportsImages">;

const random = (n: number) =>
  Array.from({ length: n }, () => "0123456789abcdefghijklmnopqrstuvwxyz"[Math.floor(Math.random() * 36)]).join("");

export const ids = {
  conversation: (now = Date.now()) => `conv_${now}_${random(9)}`,
  request: (now = Date.now()) => `req_${now}_${random(9)}`,
  message: (role: string, time = Date.now()) => `msg_${time}_${role}`,
  title: (text: string) => text.trim(),
};
