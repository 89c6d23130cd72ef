// State and operations of the overlay's one-line chat: questions, streamed answers, screenshots,
// attachments, and storing each exchange as a conversation.
import { MAX_ATTACHMENTS } from "../../core/settings/keys";
import type { ScreenshotConfig } from "../../core/settings/readers";
import { capture, onHostEventEffect } from "../../core/host/commands";
import { releaseHeld, releaseWhenDropped, takeHeldScreenshot } from "../../core/capture/heldImages";
import { imagesOf, readAttachment } from "../../core/data/attachments";
import { makeAttachmentId } from "../../core/data/ids";
import { CHAT_MESSAGES, ChatExchange, type ExchangeOutcome, type ExchangeRequest, type Turn } from "../../core/engines/exchange";
import { looksLikeJsonObject } from "../../core/engines/jsonAnswer";
import { SELLER_QUESTION_MARKER as SELLER_MARKER } from "../../core/data/sellerMarkers";
import { errorText } from "../../core/errorText";
import { beforeExit } from "../../core/host";
import { PendingWork } from "../../core/state/pendingWork";
import { Store, type StateSource } from "../../core/state/store";
import { loadSelected, scrollOnArrow } from "../window/panelHelpers";
import { ids, type AttachedFile, type ChatAppState, type Conversation, type Message, type OverlayChatServices } from "./services";

export type { AttachedFile };
export const MESSAGES = Object.freeze({
  ...CHAT_MESSAGES,
  captureFailed: "Failed to capture screenshot. Please try again.",
  tooManyFiles: `You can only upload ${MAX_ATTACHMENTS} files`,
  screenshotGeneric: "An error occurred processing screenshot",
});
const FOCUS_DELAY_MS = 100;
const HANDLING_RESET_MS = 100;
// What the panel shows from the moment a question is sent until its answer comes.
const ASKING = Object.freeze({ isLoading: true, error: null, response: "" });

export interface OverlayChatState {
  input: string;
  response: string;
  isLoading: boolean;
  error: string | null;
  attachedFiles: AttachedFile[];
  currentConversationId: string | null;
  conversationHistory: Message[];
  currentSalesAnalysis: Record<string, unknown> | null;
  messageHistoryOpen: boolean;
  isFilesPopoverOpen: boolean;
  isScreenshotLoading: boolean;
  keepEngaged: boolean;
  micOpen: boolean;
  enableVAD: boolean;
}

export const isPopoverOpen = (s: OverlayChatState) => s.isLoading || s.response !== "" || s.error !== null || s.keepEngaged;

/**
 * The answer as shown and stored: the `response` of an answer that is wholly one JSON object, else
 * the prose as streamed. Only an answer shaped as JSON that does not read is worth a log line.
 */
export function readAnswer(answer: string, readWholeJsonObject: (t: string) => Record<string, unknown> | null): { text: string; analysis: Record<string, unknown> | null } {
  const obj = readWholeJsonObject(answer);
  if (!obj) {
    if (looksLikeJsonObject(answer)) console.error("Failed to parse sales response:", new Error("not a JSON object"));
    return { text: answer, analysis: null };
  }
  const { response, ...rest } = obj;
  return { text: typeof response === "string" ? response : "", analysis: rest };
}

export class OverlayChatController extends Store<OverlayChatState> {
  private readonly exchange: ChatExchange;
  // A screenshot was asked for / a selection is being handled.
  private awaited = false;
  private handling = false;
  // Starting a selection while one is open makes the back end close the old one first; its
  // "capture-closed" must not end the wait for the new one.
  private selectionOpen = false;
  private staleCloses = 0;
  // Exchanges are saved one after the other, so a question asked while the previous exchange is
  // still being written joins that conversation instead of starting a second one.
  private saving: Promise<void> = Promise.resolve();
  // Each exchange from its question until it is stored: the program's end waits for them, since
  // an answer can look whole on screen well before its stream ends and its save is asked for.
  private readonly exchanges = new PendingWork();
  // The conversation a live call took from this chat; the chat shows it again when it comes back.
  private lent: string | null = null;
  input: { focus(): void } | null = null;
  /** The answer panel as drawn on screen; without one a question goes out at once. */
  answerPanel: { whenDrawn(): Promise<void>; putAway(): boolean } | null = null;
  scrollArea: { scrollTo(options: ScrollToOptions): void; scrollBy(options: ScrollToOptions): void; scrollHeight: number } | null = null;

  constructor(
    private readonly services: OverlayChatServices,
    private readonly settings: StateSource<ChatAppState>,
    private readonly setScreenshotConfig: (c: ScreenshotConfig) => void = () => {},
  ) {
    super({
      input: "",
      response: "",
      isLoading: false,
      error: null,
      attachedFiles: [],
      currentConversationId: null,
      conversationHistory: [],
      currentSalesAnalysis: null,
      messageHistoryOpen: false,
      isFilesPopoverOpen: false,
      isScreenshotLoading: false,
      keepEngaged: false,
      micOpen: false,
      enableVAD: false,
    });
    this.exchange = new ChatExchange(services);
  }

  private get app(): ChatAppState {
    return this.settings.getState();
  }

  get screenshotConfiguration(): ScreenshotConfig {
    return this.app.screenshotConfiguration;
  }
  setScreenshotConfiguration = (c: ScreenshotConfig) => this.setScreenshotConfig(c);

  override start(): void {
    if (this.started) return;
    this.onStop(onHostEventEffect("captured-selection", (png) => void this.onCapturedSelection(png)));
    this.onStop(onHostEventEffect("capture-closed", () => this.onCaptureClosed()));
    this.onStop(releaseWhenDropped(this, (s) => s.attachedFiles.map((f) => f.base64)));
    this.onStop(beforeExit(this.saved));
    const owners = this.services.ownership;
    if (owners) {
      this.onStop(
        owners.onTaken((id) => {
          if (id !== this.state.currentConversationId) return;
          this.forgetConversation();
          this.lent = id;
        }),
        owners.onReleased((id) => void this.takeBack(id)),
      );
    }
  }

  // Back from the call, with the call's messages, unless the chat went on to another conversation.
  private async takeBack(id: string): Promise<void> {
    if (id !== this.lent || this.state.currentConversationId !== null) return;
    this.lent = null;
    let found: Conversation | null | undefined;
    try {
      found = await this.services.getConversation(id);
    } catch (e) {
      console.error("Failed to get existing conversation:", e);
    }
    if (!found || this.state.currentConversationId !== null || !this.services.ownership?.claim(id)) return;
    this.update({ currentConversationId: id, conversationHistory: found.messages });
  }

  override stop(): void {
    super.stop();
    this.exchange.cancel();
    this.releaseCurrent();
  }

  private releaseCurrent(): void {
    const id = this.state.currentConversationId;
    if (id) this.services.ownership?.release(id);
  }

  /** Another view writes this conversation now: the next exchange starts one of the chat's own. */
  private forgetConversation(): void {
    this.exchange.forgetSummary();
    this.update({ currentConversationId: null, conversationHistory: [] });
  }

  private focusSoon(): void {
    this.later(FOCUS_DELAY_MS, () => this.input?.focus());
  }

  // --- simple setters ---
  setInput = (input: string) => this.update({ input });
  setResponse = (response: string) => this.update({ response });
  setMessageHistoryOpen = (messageHistoryOpen: boolean) => this.update({ messageHistoryOpen });
  setIsFilesPopoverOpen = (isFilesPopoverOpen: boolean) => this.update({ isFilesPopoverOpen });
  setKeepEngaged = (keepEngaged: boolean) => this.update({ keepEngaged });
  setMicOpen = (micOpen: boolean) => this.update({ micOpen });
  setEnableVAD = (enableVAD: boolean) => this.update({ enableVAD });
  toggleMic = () => this.update({ micOpen: !this.state.micOpen, enableVAD: !this.state.enableVAD });

  cancel = (): void => {
    this.exchange.cancel();
    this.update({ isLoading: false });
  };

  reset = (): void => {
    if (this.state.keepEngaged) return;
    this.cancel();
    this.update({ input: "", response: "", error: null, attachedFiles: [] });
  };

  loadConversation = (c: Conversation, keepInput = false): void => {
    this.cancel();
    this.lent = null;
    if (c.id !== this.state.currentConversationId) this.releaseCurrent();
    const input = keepInput ? this.state.input : "";
    // An answer the user keeps on show (Ctrl+K) stays as it is, as a reset leaves it.
    const shown = this.state.keepEngaged ? { response: this.state.response, error: this.state.error } : { response: "", error: null };
    this.update({ currentConversationId: c.id, conversationHistory: c.messages, input, ...shown, isLoading: false });
  };

  startNewConversation = (): void => {
    this.cancel();
    this.lent = null;
    this.releaseCurrent();
    this.exchange.forgetSummary();
    this.update({ currentConversationId: null, conversationHistory: [], input: "", response: "", error: null, attachedFiles: [], isLoading: false });
  };

  private history() {
    return this.state.conversationHistory.map((m) => ({ role: m.role, content: m.content }));
  }

  // The panel opens as the question is sent, showing that an answer is on its way, and the question
  // goes out once the panel is drawn: growing the window and the panel's first layout then stay out
  // of the streamed answer's frames. What it shows is cleared for the new answer only once the
  // question passed its checks, so a refused one adds its message to the answer on show.
  private openPanel(): Promise<void> {
    const drawn = this.answerPanel?.whenDrawn() ?? Promise.resolve();
    this.update({ isLoading: true });
    return drawn;
  }

  private ask(turn: Turn, drawn: Promise<void>, request: Omit<ExchangeRequest, "providers" | "texts">, started: Partial<OverlayChatState>): Promise<ExchangeOutcome> {
    return this.exchange.ask(
      turn,
      { ...request, providers: this.app, texts: MESSAGES },
      { started: () => this.update({ ...started, ...ASKING }), ready: () => drawn, answer: (response) => this.update({ response }) },
    );
  }

  submit = (text?: string): Promise<void> => this.exchanges.track(this.send(text));

  private async send(text?: string): Promise<void> {
    const question = text ?? this.state.input;
    if (!question.trim()) return;
    if (text !== undefined) this.update({ input: text });
    const turn = this.exchange.begin();
    const drawn = this.openPanel();
    let productId: string | undefined;
    let language = "en";
    const convId = this.state.currentConversationId;
    if (convId) {
      try {
        const stored = await this.services.getConversation(convId);
        productId = stored?.productId;
        if (stored?.language) language = stored.language;
      } catch (e) {
        console.error("Failed to get conversation product ID:", e);
      }
    }
    const outcome = await this.ask(
      turn,
      drawn,
      {
        userMessage: question,
        contextInput: question + SELLER_MARKER,
        history: this.history(),
        baseSystemPrompt: this.app.systemPrompt || undefined,
        productId,
        language,
        images: () => imagesOf(this.state.attachedFiles),
      },
      {},
    );
    if (outcome.type === "stale") return;
    if (outcome.type === "failed") return this.update({ isLoading: false, error: outcome.message });
    this.update({ isLoading: false });
    this.focusSoon();
    if (!outcome.text) return;
    const read = readAnswer(outcome.text, this.services.readWholeJsonObject);
    if (read.analysis) this.update({ currentSalesAnalysis: read.analysis, response: read.text });
    const before = this.history();
    await this.saveExchange(question + SELLER_MARKER, read.text);
    outcome.remember([...before, { role: "user", content: question }, { role: "assistant", content: read.text }], this.state.currentConversationId ?? "temp");
    if (turn.current()) this.update({ input: "", attachedFiles: [] });
  }

  /** Resolves once every exchange asked so far is over: stored, failed or taken over by a newer one. */
  saved = (): Promise<void> => this.exchanges.settled();

  private saveExchange(userText: string, answer: string): Promise<void> {
    if (!userText || !answer) {
      console.error("Cannot save conversation: missing message content");
      return Promise.resolve();
    }
    const next = this.saving.then(() => this.writeExchange(userText, answer));
    this.saving = next.catch(() => {});
    return next;
  }

  private async writeExchange(userText: string, answer: string): Promise<void> {
    const owners = this.services.ownership;
    if (this.state.currentConversationId && owners && !owners.maySave(this.state.currentConversationId)) this.forgetConversation();
    const current = this.state.currentConversationId;
    const id = current ?? ids.conversation();
    if (!current) this.lent = null;
    if (!current && owners && !owners.claim(id)) {
      console.error("Failed to save conversation:", new Error("Conversation is owned by another view"));
      this.update({ error: MESSAGES.saveFailed });
      return;
    }
    const t = Date.now();
    const messages: Message[] = [
      ...this.state.conversationHistory,
      { id: ids.message("user", t), role: "user", content: userText, timestamp: t },
      { id: ids.message("assistant", t + 1), role: "assistant", content: answer, timestamp: t + 1 },
    ];
    let stored: Conversation | null | undefined;
    if (current) {
      try {
        stored = await this.services.getConversation(current);
      } catch (e) {
        console.error("Failed to get existing conversation:", e);
      }
    }
    const fresh = ids.title(userText);
    const title = this.state.conversationHistory.length === 0 ? fresh : stored?.title || fresh;
    try {
      await this.services.saveConversation({ id, title, messages, createdAt: stored?.createdAt ?? t, updatedAt: t });
      this.update({ currentConversationId: id, conversationHistory: messages });
    } catch (e) {
      console.error("Failed to save conversation:", e);
      this.update({ error: MESSAGES.saveFailed });
    }
  }

  // --- screenshots ---
  captureScreenshot = async (): Promise<void> => {
    const config = this.app.screenshotConfiguration;
    this.awaited = true;
    this.update({ isScreenshotLoading: true });
    try {
      if (config.enabled) {
        const shot = await takeHeldScreenshot();
        await this.handleScreenshotSubmit(shot.data, config.mode === "auto" ? config.autoPrompt : undefined, shot.size);
        this.awaited = false;
        this.update({ isScreenshotLoading: false });
      } else {
        this.handling = false;
        const reopening = this.selectionOpen;
        if (reopening) this.staleCloses++;
        this.selectionOpen = true;
        try {
          await capture.startScreenCapture();
        } catch (e) {
          // A refused restart leaves the open selection in place: keep waiting for it.
          if (!reopening) throw e;
          this.staleCloses = Math.max(0, this.staleCloses - 1);
          console.error("Failed to restart screen capture:", e);
        }
      }
    } catch (e) {
      console.error("Failed to capture screenshot:", e);
      this.awaited = this.handling = false;
      this.update({ error: MESSAGES.captureFailed, isScreenshotLoading: false });
    }
  };

  private async onCapturedSelection(png: string): Promise<void> {
    this.selectionOpen = false;
    this.staleCloses = 0;
    if (!this.awaited || this.handling) return;
    this.handling = true;
    try {
      const config = this.app.screenshotConfiguration;
      await this.handleScreenshotSubmit(png, config.mode === "auto" ? config.autoPrompt : undefined);
    } catch (e) {
      console.error("Error processing selection:", e);
    }
    this.awaited = false;
    this.update({ isScreenshotLoading: false });
    this.later(HANDLING_RESET_MS, () => (this.handling = false));
  }

  private onCaptureClosed(): void {
    if (this.staleCloses > 0) {
      this.staleCloses--;
      return;
    }
    this.selectionOpen = false;
    this.awaited = this.handling = false;
    this.update({ isScreenshotLoading: false });
  }

  handleScreenshotSubmit = async (png: string, prompt?: string, size = png.length): Promise<void> => {
    let kept = false;
    try {
      if (this.state.attachedFiles.length >= MAX_ATTACHMENTS) {
        this.update({ error: MESSAGES.tooManyFiles });
        return;
      }
      if (!prompt) {
        const now = Date.now();
        this.update({ attachedFiles: [...this.state.attachedFiles, { id: makeAttachmentId(now), name: `screenshot_${now}.png`, type: "image/png", base64: png, size }] });
        kept = true;
        return;
      }
      await this.autoSend(png, prompt);
    } catch (e) {
      console.error("Failed to process screenshot:", e);
      this.update({ error: errorText(e, MESSAGES.screenshotGeneric), isLoading: false });
    } finally {
      // Sent, refused or failed: only an attachment still needs the back end's copy.
      if (!kept) releaseHeld(png);
    }
  };

  private autoSend(png: string, prompt: string): Promise<void> {
    return this.exchanges.track(this.sendScreenshot(png, prompt));
  }

  private async sendScreenshot(png: string, prompt: string): Promise<void> {
    const turn = this.exchange.begin();
    const outcome = await this.ask(
      turn,
      this.openPanel(),
      { userMessage: prompt, history: this.history(), baseSystemPrompt: this.app.systemPrompt, withContext: false, images: () => [png] },
      { input: prompt },
    );
    if (outcome.type === "stale") return;
    this.update({ isLoading: false });
    if (outcome.type === "failed") return this.update({ error: outcome.message });
    this.focusSoon();
    if (!outcome.text) return;
    // The prompt is the app's own, not the prospect's words: it carries the seller marker.
    await this.saveExchange(prompt + SELLER_MARKER, outcome.text);
    this.update({ input: "" });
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

  private async addImages(files: File[]): Promise<void> {
    const room = MAX_ATTACHMENTS - this.state.attachedFiles.length;
    const taken = files.filter((f) => f.type.startsWith("image/")).slice(0, Math.max(0, room));
    for (const f of taken) await this.addFile(f);
  }

  handleFileSelect = async (e: { target: { files: FileList | null; value: string } }): Promise<void> => {
    const files = [...(e.target.files ?? [])];
    e.target.value = "";
    await this.addImages(files);
  };

  handlePaste = (e: { clipboardData: DataTransfer | null; preventDefault(): void }): void => {
    const items = [...(e.clipboardData?.items ?? [])].filter((i) => i.type.startsWith("image/"));
    if (!items.length) return;
    e.preventDefault();
    void this.addImages(items.map((i) => i.getAsFile()).filter((f): f is File => f !== null));
  };

  removeFile = (id: string) => this.update({ attachedFiles: this.state.attachedFiles.filter((f) => f.id !== id) });
  clearFiles = () => this.update({ attachedFiles: [] });
  onRemoveAllFiles = () => this.update({ attachedFiles: [], isFilesPopoverOpen: false });

  // --- keys and scrolling ---
  handleKeyPress = (e: { key: string; shiftKey: boolean; preventDefault(): void }): void => {
    if (e.key !== "Enter" || e.shiftKey) return;
    e.preventDefault();
    if (!this.state.isLoading && this.state.input.trim()) void this.submit();
  };

  /** Window-wide keys while the answer panel is on show (not while a call or the hidden bar puts it away). */
  handleWindowKey = (e: KeyboardEvent): void => {
    if (!isPopoverOpen(this.state) || this.answerPanel?.putAway()) return;
    if (scrollOnArrow(e, this.scrollArea)) return;
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") {
      e.preventDefault();
      this.update({ keepEngaged: !this.state.keepEngaged });
      this.focusSoon();
    }
  };

  scrollToEnd(): void {
    const s = this.state;
    if (!s.response || s.keepEngaged || !this.services.responseSettings().autoScroll) return;
    this.scrollArea?.scrollTo({ top: this.scrollArea.scrollHeight, behavior: "smooth" });
  }

  /** Opens a conversation chosen in the dashboard. */
  async openSelected(value: string | null): Promise<void> {
    const found = await loadSelected(value, (id) => this.services.getConversation(id));
    if (!found) return;
    this.loadConversation(found, true); // typing may have begun: the dashboard chooses just after showing the bar
    // A running call keeps the conversation it holds (it takes an opened one while capturing);
    // then the chat's next exchange starts a conversation of its own.
    if (this.services.ownership && !this.services.ownership.claim(found.id)) {
      this.forgetConversation();
      this.lent = found.id;
    }
  }
}
