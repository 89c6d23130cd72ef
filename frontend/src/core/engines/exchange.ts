// One question and its streamed answer, the same for every chat of the app: the request that is
// current, the provider check, the context with its summary cache, the answer shown once per frame
// and the memory extraction of an answered turn. The chats keep what is theirs: who writes the
// conversation, what is stored, and the attachments.
import type { BuiltContext, ContextInput } from "../context/buildContext";
import type { ChatTurn } from "../context/memoryExtraction";
import type { HistoryMessage } from "../curl/template";
import type { Conversation } from "../data/conversations";
import { makeRequestId } from "../data/ids";
import { errorText } from "../errorText";
import { FrameThrottle } from "../frameThrottle";
import type { CurlProvider, ProviderSelection } from "../providers/types";
import type { ResponseSettings } from "../settings/readers";
import type { ChatItem, ChatRequest } from "./chat";

/** What every chat asks of the engines and the conversation store; tests hand in their own. */
export interface ChatServices {
  fetchAIResponse(request: ChatRequest): AsyncIterable<ChatItem>;
  isHostedModeActive(): boolean | Promise<boolean>;
  responseSettings(): ResponseSettings;
  buildContext(input: ContextInput): Promise<BuiltContext>;
  extractMemories(messages: ChatTurn[], conversationId: string, provider: CurlProvider | undefined, selection: ProviderSelection): Promise<void>;
  getConversation(id: string): Promise<Conversation | null | undefined>;
  saveConversation(conversation: Conversation): Promise<unknown>;
}

/** The texts the overlay and dashboard chats show alike. */
export const CHAT_MESSAGES = Object.freeze({
  noProvider: "Please select an AI provider in settings",
  invalidProvider: "Invalid provider selected",
  saveFailed: "Failed to save conversation. Please try again.",
  generic: "An error occurred",
});

/** A chat's texts for a question that cannot go out and for a failure without a message. */
export interface ExchangeTexts {
  noProvider: string;
  invalidProvider: string;
  generic: string;
}

export interface ProviderChoice {
  allAiProviders: CurlProvider[];
  selectedAIProvider: ProviderSelection;
}

export interface ExchangeRequest {
  /** The question as asked: what the model is sent. */
  userMessage: string;
  /** What the context builder searches with; the question when absent. */
  contextInput?: string;
  /** Earlier turns, oldest first. */
  history: ChatTurn[];
  baseSystemPrompt?: string;
  /** False: the base prompt and the history go out as they are, without the context builder. */
  withContext?: boolean;
  productId?: string;
  /** The conversation's answer language, stated first in the prompt. */
  language?: string;
  /** Read when the question goes out, so images attached meanwhile go with it. */
  images?: () => string[];
  providers: ProviderChoice;
  texts: ExchangeTexts;
}

export interface ExchangeView {
  /** The question passed its checks and goes out. */
  started?(): void;
  /** Awaited before the question goes out: the view is ready to show its answer. */
  ready?(): Promise<void>;
  /** The answer so far: at most once per frame, and at its end or failure. */
  answer(text: string): void;
  /** The answer so far, at each piece: for what must follow it even when no frame is drawn. */
  grew?(text: string): void;
}

export type ExchangeOutcome =
  | {
      type: "answered";
      text: string;
      /** Starts the memory extraction of the turn; it runs on in the background. */
      remember(messages: ChatTurn[], conversationId: string): void;
    }
  | { type: "failed"; message: string }
  /** A newer question or a cancel took over: nothing of this one is shown or stored. */
  | { type: "stale" };

export interface Turn {
  readonly signal: AbortSignal;
  /** No newer question began and this one was not cancelled. */
  current(): boolean;
}

const STALE: ExchangeOutcome = Object.freeze({ type: "stale" });

/** The questions of one chat, one current at a time, with the summary cache of its conversation. */
export class ChatExchange {
  private requestId: string | null = null;
  private abort: AbortController | null = null;
  private summary: { text: string; upTo?: number } | null = null;

  constructor(private readonly services: ChatServices) {}

  /** Makes a new question the current one; the running answer is aborted. */
  begin(): Turn {
    const id = makeRequestId();
    this.requestId = id;
    this.abort?.abort();
    const abort = new AbortController();
    this.abort = abort;
    return { signal: abort.signal, current: () => this.requestId === id && !abort.signal.aborted };
  }

  /** No question is current any more; the running answer is aborted. */
  cancel(): void {
    this.abort?.abort();
    this.abort = null;
    this.requestId = null;
  }

  /** Another conversation: its history has a summary of its own. */
  forgetSummary(): void {
    this.summary = null;
  }

  /** Asks `request` for `turn`, showing the answer through `view`; resolves once it is over. */
  async ask(turn: Turn, request: ExchangeRequest, view: ExchangeView): Promise<ExchangeOutcome> {
    const { providers, texts } = request;
    const selection = providers.selectedAIProvider;
    const provider = providers.allAiProviders.find((p) => p.id === selection.provider);
    try {
      let built: BuiltContext | undefined;
      if (request.withContext !== false) {
        built = await this.services.buildContext({
          userInput: request.contextInput ?? request.userMessage,
          conversationMessages: request.history,
          baseSystemPrompt: request.baseSystemPrompt,
          provider,
          selectedProvider: selection,
          cachedSummary: this.summary?.text,
          cachedSummaryUpToIndex: this.summary?.upTo,
          sessionProductId: request.productId,
        });
        if (!turn.current()) return STALE;
      }
      const hosted = await this.services.isHostedModeActive();
      if (!turn.current()) return STALE;
      if (!hosted && !selection.provider) return { type: "failed", message: texts.noProvider };
      if (!hosted && !provider) return { type: "failed", message: texts.invalidProvider };
      const images = request.images?.() ?? [];
      view.started?.();
      if (view.ready) {
        await view.ready();
        if (!turn.current()) return STALE;
      }
      const items = this.services.fetchAIResponse({
        provider: hosted ? undefined : provider,
        selectedProvider: selection,
        systemPrompt: built ? built.systemPrompt : request.baseSystemPrompt,
        language: request.language,
        history: (built ? built.history : request.history) as HistoryMessage[],
        userMessage: request.userMessage,
        imagesBase64: images,
        signal: turn.signal,
        hosted,
        responseSettings: this.services.responseSettings(),
      });
      const outcome = await this.stream(items, turn, view, texts.generic);
      if (outcome.type !== "answered" || !outcome.text) return outcome;
      if (built?.newSummaryText && built.newSummaryText !== this.summary?.text) this.summary = { text: built.newSummaryText, upTo: built.newSummaryUpToIndex };
      return {
        ...outcome,
        remember: (messages, conversationId) =>
          void this.services.extractMemories(messages, conversationId || "temp", provider, selection).catch((e) => console.error("Memory extraction failed:", e)),
      };
    } catch (e) {
      return turn.current() ? { type: "failed", message: errorText(e, texts.generic) } : STALE;
    }
  }

  private async stream(items: AsyncIterable<ChatItem>, turn: Turn, view: ExchangeView, fallback: string): Promise<ExchangeOutcome> {
    let answer = "";
    // Pieces come faster than frames. A frame can come after a newer question took over while this
    // one waited for its next piece: it shows nothing then.
    const shown = new FrameThrottle(() => {
      if (turn.current()) view.answer(answer);
    });
    try {
      for await (const item of items) {
        if (!turn.current()) return STALE;
        if (item.type === "failure") {
          shown.flush();
          return { type: "failed", message: item.message || fallback };
        }
        answer += item.text;
        view.grew?.(answer);
        shown.request();
      }
      if (!turn.current()) return STALE;
      shown.flush();
      return { type: "answered", text: answer, remember: () => {} };
    } finally {
      shown.cancel();
    }
  }
}
