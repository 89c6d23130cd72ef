// A dashboard chat on one stored conversation: streams answers into the page's copy of it, stores
// each exchange and keeps the images to send with the next request.
import { makeTitle, type AttachedFile, type Conversation, type Message } from "../../core/data/conversations";
import { makeMessageId, makeRequestId, randomSuffix } from "../../core/data/ids";
import type { HistoryMessage } from "../../core/curl/template";
import type { CurlProvider } from "../../core/providers/types";
import { COMPANION_PROMPT, MAX_ATTACHMENTS } from "../../core/settings/keys";
import { Store, type StateSource } from "../../core/state/store";
import type { DashboardChatApp, DashboardChatServices } from "./services";

export const CHAT_MESSAGES = Object.freeze({
  noProvider: "Please select an AI provider in settings",
  invalidProvider: "Invalid provider selected",
  saveFailed: "Failed to save conversation. Please try again.",
  generic: "An error occurred",
});

const DELAY_MS = 100;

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

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export class ConversationChatController extends Store<ConversationChatState> {
  private requestId: string | null = null;
  private abort: AbortController | null = null;
  private cachedSummary: string | null = null;
  private cachedSummaryUpToIndex: number | null = null;
  private disposed = false;
  inputRef: { current: Focusable | null } = { current: null };
  messagesEndRef: { current: Scrollable | null } = { current: null };

  constructor(
    readonly conversationId: string,
    private readonly record: ConversationRecord,
    private readonly services: DashboardChatServices,
    private readonly settings: StateSource<DashboardChatApp>,
  ) {
    super({ input: "", isLoading: false, error: null, attachedFiles: [], isFilesPopoverOpen: false, isRecording: false, micOpen: false });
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
  }

  /**
   * Leaving the page: a running answer is dropped and nothing of it is stored, and later requests
   * (a voice message whose transcription arrives after the page has gone) are refused.
   */
  override stop(): void {
    this.disposed = true;
    this.abort?.abort();
    this.abort = null;
    this.requestId = null;
    super.stop();
    this.services.releaseConversation(this.conversationId);
  }

  private scrollToEnd(): void {
    if (this.services.autoScroll()) this.messagesEndRef.current?.scrollIntoView({ behavior: "smooth" });
  }

  setInput = (input: string) => this.update({ input });
  setError = (error: string | null) => this.update({ error });
  setIsFilesPopoverOpen = (isFilesPopoverOpen: boolean) => this.update({ isFilesPopoverOpen });
  setIsRecording = (isRecording: boolean) => this.update({ isRecording });
  setMicOpen = (micOpen: boolean) => this.update({ micOpen });

  private providerRecord(): CurlProvider | undefined {
    const id = this.app.selectedAIProvider.provider;
    return this.app.allAiProviders.find((p) => p.id === id);
  }

  sttProviderRecord(): CurlProvider | undefined {
    const id = this.app.selectedSttProvider.provider;
    return this.app.allSttProviders.find((p) => p.id === id);
  }

  private current(id: string, signal: AbortSignal): boolean {
    return this.requestId === id && !signal.aborted;
  }

  submit = async (text?: string): Promise<void> => {
    if (this.disposed) return;
    const request = text ?? this.state.input;
    if (!request.trim()) return;
    if (text !== undefined) this.update({ input: text });
    const id = makeRequestId();
    this.requestId = id;
    this.abort?.abort();
    const abort = new AbortController();
    this.abort = abort;
    const signal = abort.signal;
    try {
      const before = this.record.get();
      const provider = this.providerRecord();
      const selection = this.app.selectedAIProvider;
      const built = await this.services.buildContext({
        userInput: request,
        conversationMessages: (before?.messages ?? []).map((m) => ({ role: m.role, content: m.content })),
        baseSystemPrompt: COMPANION_PROMPT,
        provider,
        selectedProvider: selection,
        cachedSummary: this.cachedSummary ?? undefined,
        cachedSummaryUpToIndex: this.cachedSummaryUpToIndex ?? undefined,
        sessionProductId: before?.productId,
      });
      if (this.disposed) return;
      const images = this.state.attachedFiles.filter((f) => f.type.startsWith("image/")).map((f) => f.base64);
      const hostedMode = await this.services.isHostedModeActive();
      if (!hostedMode) {
        if (!selection.provider) return this.update({ error: CHAT_MESSAGES.noProvider });
        if (!provider) return this.update({ error: CHAT_MESSAGES.invalidProvider });
      }

      const t = Date.now();
      const base = before?.messages ?? [];
      const user: Message = { id: makeMessageId("user", t), role: "user", content: request, timestamp: t };
      const assistantId = makeMessageId("assistant", t + 1);
      const shown: Conversation = before
        ? { ...before, messages: [...base, user] }
        : { id: this.conversationId, title: "", createdAt: 0, updatedAt: 0, messages: [user] };
      this.record.set(shown);
      this.update({ input: "", attachedFiles: [], isLoading: true, error: null });
      this.later(DELAY_MS, () => this.scrollToEnd());

      let answer = "";
      const items = this.services.fetchAIResponse({
        provider: hostedMode ? undefined : provider,
        selectedProvider: selection,
        systemPrompt: built.systemPrompt || undefined,
        history: built.history as HistoryMessage[],
        userMessage: request,
        imagesBase64: images,
        signal,
      });
      for await (const item of items) {
        if (!this.current(id, signal)) return;
        if (item.type === "failure") {
          // An engine failure is an error, never the assistant's answer.
          this.update({ isLoading: false, error: item.message || CHAT_MESSAGES.generic });
          return;
        }
        answer += item.text;
        this.record.set({ ...shown, messages: [...shown.messages, { id: assistantId, role: "assistant", content: answer, timestamp: t + 1 }] });
        this.scrollToEnd();
      }
      if (!this.current(id, signal)) return;
      this.update({ isLoading: false });
      this.later(DELAY_MS, () => this.inputRef.current?.focus());
      if (!answer) return;

      const messages: Message[] = [...base, user, { id: assistantId, role: "assistant", content: answer, timestamp: t + 1 }];
      try {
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
        if (built.newSummaryText && built.newSummaryText !== this.cachedSummary) {
          this.cachedSummary = built.newSummaryText;
          this.cachedSummaryUpToIndex = built.newSummaryUpToIndex ?? null;
        }
        const reloaded = await this.services.getConversation(this.conversationId);
        if (reloaded && this.requestId === id) this.record.set(reloaded);
        void this.services
          .extractMemories(
            messages.map((m) => ({ role: m.role, content: m.content })),
            this.conversationId,
            provider,
            selection,
          )
          .catch(() => {});
      } catch (e) {
        console.error("Failed to save conversation:", e);
        this.update({ error: CHAT_MESSAGES.saveFailed });
      }
    } catch (e) {
      if (this.current(id, signal)) this.update({ error: messageOf(e, CHAT_MESSAGES.generic), isLoading: false });
    }
  };

  // --- attachments ---
  addFile = async (file: File): Promise<void> => {
    try {
      const url = await new Promise<string>((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result));
        reader.onerror = () => reject(reader.error ?? new Error("read failed"));
        reader.readAsDataURL(file);
      });
      const comma = url.indexOf(",");
      // A suffix keeps files read in one millisecond apart, so removing one removes only it.
      const f: AttachedFile = { id: `${Date.now()}${randomSuffix(4)}`, name: file.name, type: file.type, base64: comma < 0 ? "" : url.slice(comma + 1), size: file.size };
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
