// A dashboard chat on one stored conversation: streams answers into the page's copy of it, stores
// each exchange and keeps the images to send with the next request.
import { imagesOf, readAttachment } from "../../core/data/attachments";
import { makeTitle, type AttachedFile, type Conversation, type Message } from "../../core/data/conversations";
import { makeMessageId } from "../../core/data/ids";
import { CHAT_MESSAGES, ChatExchange } from "../../core/engines/exchange";
import type { CurlProvider } from "../../core/providers/types";
import { beforeExit } from "../../core/host";
import { COMPANION_PROMPT, MAX_ATTACHMENTS } from "../../core/settings/keys";
import { GrowingAnswer } from "../../core/state/growingAnswer";
import { PendingWork } from "../../core/state/pendingWork";
import { Store, type StateSource } from "../../core/state/store";
import type { DashboardChatApp, DashboardChatServices } from "./services";

const DELAY_MS = 100;

/** A question on the page: its record with the question, its time and the id its answer takes. */
interface ShownQuestion {
  record: Conversation;
  t: number;
  answerId: string;
}

const withAnswer = (q: ShownQuestion, content: string): Conversation => ({
  ...q.record,
  messages: [...q.record.messages, { id: q.answerId, role: "assistant", content, timestamp: q.t + 1 }],
});

export interface ConversationChatState {
  input: string;
  isLoading: boolean;
  error: string | null;
  attachedFiles: AttachedFile[];
  isFilesPopoverOpen: boolean;
  isRecording: boolean;
  micOpen: boolean;
}

/** The page's copy of the conversation; absent until loaded or when the row is missing. */
export interface ConversationRecord {
  get(): Conversation | undefined;
  set(record: Conversation): void;
}

interface Focusable {
  focus(): void;
}
interface Scrollable {
  scrollIntoView(options?: ScrollIntoViewOptions): void;
}

export class ConversationChatController extends Store<ConversationChatState> {
  private readonly exchange: ChatExchange;
  private disposed = false;
  // Each exchange from its question until it is stored: the program's end waits for them.
  private readonly exchanges = new PendingWork();
  // The exchange under way as stored so far: its question at once, its answer as it grows.
  private underWay: GrowingAnswer | null = null;
  inputRef: { current: Focusable | null } = { current: null };
  messagesEndRef: { current: Scrollable | null } = { current: null };

  constructor(
    readonly conversationId: string,
    private readonly record: ConversationRecord,
    private readonly services: DashboardChatServices,
    private readonly settings: StateSource<DashboardChatApp>,
  ) {
    super({ input: "", isLoading: false, error: null, attachedFiles: [], isFilesPopoverOpen: false, isRecording: false, micOpen: false });
    this.exchange = new ChatExchange(services);
  }

  private get app(): DashboardChatApp {
    return this.settings.getState();
  }

  get selectedSttProvider() {
    return this.app.selectedSttProvider;
  }
  get allSttProviders() {
    return this.app.allSttProviders;
  }
  get selectedAudioDevices() {
    return this.app.selectedAudioDevices;
  }

  override start(): void {
    this.disposed = false;
    // The answer so far is written first: the stream may outlast the time the end allows.
    if (!this.started) this.onStop(beforeExit(() => (this.underWay?.keepNow() ?? Promise.resolve()).then(this.exchanges.settled)));
  }

  /**
   * Leaving the page: a running answer is dropped and nothing of it is stored, and later requests
   * (a voice message whose transcription arrives after the page has gone) are refused.
   */
  override stop(): void {
    this.disposed = true;
    this.exchange.cancel();
    super.stop();
    this.services.releaseConversation(this.conversationId);
  }

  private scrollToEnd(): void {
    if (this.services.responseSettings().autoScroll) this.messagesEndRef.current?.scrollIntoView({ behavior: "smooth" });
  }

  setInput = (input: string) => this.update({ input });
  setError = (error: string | null) => this.update({ error });
  setIsFilesPopoverOpen = (isFilesPopoverOpen: boolean) => this.update({ isFilesPopoverOpen });
  setIsRecording = (isRecording: boolean) => this.update({ isRecording });
  setMicOpen = (micOpen: boolean) => this.update({ micOpen });

  sttProviderRecord(): CurlProvider | undefined {
    const id = this.app.selectedSttProvider.provider;
    return this.app.allSttProviders.find((p) => p.id === id);
  }

  submit = (text?: string): Promise<void> => this.exchanges.track(this.send(text));

  private async send(text?: string): Promise<void> {
    if (this.disposed) return;
    const request = text ?? this.state.input;
    if (!request.trim()) return;
    if (text !== undefined) this.update({ input: text });
    const turn = this.exchange.begin();
    const before = this.record.get();
    let shown: ShownQuestion | undefined;
    let kept: GrowingAnswer | undefined;
    const outcome = await this.exchange.ask(
      turn,
      {
        userMessage: request,
        history: (before?.messages ?? []).map((m) => ({ role: m.role, content: m.content })),
        baseSystemPrompt: COMPANION_PROMPT,
        productId: before?.productId,
        images: () => imagesOf(this.state.attachedFiles),
        providers: this.app,
        texts: CHAT_MESSAGES,
      },
      {
        started: () => {
          const q = (shown = this.showQuestion(before, request));
          kept = this.keep((answer) => this.store(answer ? withAnswer(q, answer).messages : q.record.messages, before, request, q.t));
        },
        answer: (content) => {
          this.record.set(withAnswer(shown!, content));
          this.scrollToEnd();
        },
        grew: (answer) => kept?.grow(answer),
      },
    );
    // Whatever came is stored; from here only an answered exchange is written again, whole.
    const keptSoFar = kept?.end();
    if (this.underWay === kept) this.underWay = null;
    if (outcome.type === "stale") return;
    if (outcome.type === "failed") return this.update({ isLoading: false, error: outcome.message });
    this.update({ isLoading: false });
    this.later(DELAY_MS, () => this.inputRef.current?.focus());
    if (!outcome.text || !shown) return;
    // The messages as they were when the question began, then the question and its whole answer.
    const messages = withAnswer(shown, outcome.text).messages;
    try {
      await keptSoFar;
      await this.store(messages, before, request, shown.t);
      const reloaded = await this.services.getConversation(this.conversationId);
      if (reloaded && turn.current()) this.record.set(reloaded);
      outcome.remember(
        messages.map((m) => ({ role: m.role, content: m.content })),
        this.conversationId,
      );
    } catch (e) {
      console.error("Failed to save conversation:", e);
      this.update({ error: CHAT_MESSAGES.saveFailed });
    }
  }

  private keep(write: (answer: string) => Promise<unknown>): GrowingAnswer {
    void this.underWay?.end();
    const kept = new GrowingAnswer(write, (ms, fn) => this.later(ms, fn));
    this.underWay = kept;
    void kept.start();
    return kept;
  }

  /** Stores the conversation with `messages`, its title and creation time as they were or from the question. */
  private async store(messages: Message[], before: Conversation | undefined, request: string, t: number): Promise<void> {
    if (!this.services.claimConversation(this.conversationId)) throw new Error("Conversation is written by another view");
    let stored: Conversation | null | undefined;
    try {
      stored = await this.services.getConversation(this.conversationId);
    } catch (e) {
      console.error("Failed to get existing conversation:", e);
    }
    await this.services.saveConversation({
      id: this.conversationId,
      title: stored?.title || before?.title || makeTitle(request),
      messages,
      createdAt: stored?.createdAt || before?.createdAt || t,
      updatedAt: t,
    });
  }

  /** The question goes out: the page shows it at once (a record of its own when the row is missing). */
  private showQuestion(before: Conversation | undefined, request: string): ShownQuestion {
    const t = Date.now();
    const user: Message = { id: makeMessageId("user", t), role: "user", content: request, timestamp: t };
    const record = before ? { ...before, messages: [...before.messages, user] } : { id: this.conversationId, title: "", createdAt: 0, updatedAt: 0, messages: [user] };
    this.record.set(record);
    this.update({ input: "", attachedFiles: [], isLoading: true, error: null });
    this.later(DELAY_MS, () => this.scrollToEnd());
    return { record, t, answerId: makeMessageId("assistant", t + 1) };
  }

  // --- attachments ---
  addFile = async (file: File): Promise<void> => {
    try {
      const f = await readAttachment(file);
      this.update({ attachedFiles: [...this.state.attachedFiles, f] });
    } catch (e) {
      console.error("Failed to process file:", e);
    }
  };

  handleFileSelect = async (e: { target: { files: FileList | File[] | null; value: string } }): Promise<void> => {
    const chosen = [...(e.target.files ?? [])];
    e.target.value = "";
    const room = Math.max(0, MAX_ATTACHMENTS - this.state.attachedFiles.length);
    const taken = chosen.filter((f) => f.type.startsWith("image/")).slice(0, room);
    for (const f of taken) await this.addFile(f);
  };

  removeFile = (id: string) => this.update({ attachedFiles: this.state.attachedFiles.filter((f) => f.id !== id) });
  clearFiles = () => this.update({ attachedFiles: [] });
  onRemoveAllFiles = () => this.update({ attachedFiles: [], isFilesPopoverOpen: false });
}
