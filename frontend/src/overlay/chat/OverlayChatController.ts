// Operations of the overlay's one-line chat: questions and their streamed answers, screenshots,
// attachments and keys; the exchanges are stored by its conversation writer.
import { MAX_ATTACHMENTS } from "../../core/settings/keys";
import type { ScreenshotConfig } from "../../core/settings/readers";
import { onHostEventEffect } from "../../core/host/commands";
import { releaseHeld, releaseWhenDropped } from "../../core/capture/heldImages";
import { imagesOf, readAttachment } from "../../core/data/attachments";
import { makeAttachmentId } from "../../core/data/ids";
import { ChatExchange, type ExchangeOutcome, type ExchangeRequest, type Turn } from "../../core/engines/exchange";
import { SELLER_QUESTION_MARKER as SELLER_MARKER } from "../../core/data/sellerMarkers";
import { errorText } from "../../core/errorText";
import { beforeExit } from "../../core/host";
import { GrowingAnswer } from "../../core/state/growingAnswer";
import { PendingWork } from "../../core/state/pendingWork";
import { Store, type StateSource } from "../../core/state/store";
import { loadSelected, scrollOnArrow } from "../window/panelHelpers";
import { ASKING, MESSAGES, initialOverlayChatState, isPopoverOpen, readAnswer, type OverlayChatState } from "./overlayChatState";
import { ConversationWriter } from "./conversationWriter";
import { ScreenshotCapture } from "./screenshotCapture";
import type { AttachedFile, ChatAppState, Conversation, OverlayChatServices } from "./services";

export type { AttachedFile, OverlayChatState };
export { MESSAGES, isPopoverOpen };
const FOCUS_DELAY_MS = 100;

export class OverlayChatController extends Store<OverlayChatState> {
  private readonly exchange: ChatExchange;
  private readonly screenshots = new ScreenshotCapture({
    config: () => this.app.screenshotConfiguration,
    submit: (png, prompt, size) => this.handleScreenshotSubmit(png, prompt, size),
    loading: (isScreenshotLoading) => this.update({ isScreenshotLoading }),
    failed: () => this.update({ error: MESSAGES.captureFailed, isScreenshotLoading: false }),
    later: (ms, fn) => this.later(ms, fn),
  });
  private readonly writer: ConversationWriter;
  // Each exchange from its question until it is stored: the program's end waits for them, since
  // an answer can look whole on screen well before its stream ends and its save is asked for.
  private readonly exchanges = new PendingWork();
  // The exchange under way as stored so far: its question at once, its answer as it grows.
  private underWay: GrowingAnswer | null = null;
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
    super(initialOverlayChatState());
    this.exchange = new ChatExchange(services);
    this.writer = new ConversationWriter({
      services,
      state: () => this.state,
      update: (patch) => this.update(patch),
      forgetConversation: () => this.forgetConversation(),
      startsOwn: () => (this.lent = null),
    });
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
    this.onStop(onHostEventEffect("captured-selection", (png) => void this.screenshots.selected(png)));
    this.onStop(onHostEventEffect("capture-closed", () => this.screenshots.closed()));
    this.onStop(releaseWhenDropped(this, (s) => s.attachedFiles.map((f) => f.base64)));
    // The answer so far is written first: the stream may outlast the time the end allows.
    this.onStop(beforeExit(() => (this.underWay?.keepNow() ?? Promise.resolve()).then(this.saved)));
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
    this.writer.moved();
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
    void this.underWay?.end();
    this.underWay = null;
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
    this.writer.moved();
    const input = keepInput ? this.state.input : "";
    // An answer the user keeps on show (Ctrl+K) stays as it is, as a reset leaves it.
    const shown = this.state.keepEngaged ? { response: this.state.response, error: this.state.error } : { response: "", error: null };
    this.update({ currentConversationId: c.id, conversationHistory: c.messages, input, ...shown, isLoading: false });
  };

  startNewConversation = (): void => {
    this.cancel();
    this.lent = null;
    this.releaseCurrent();
    this.writer.moved();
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

  /** Asks, storing `userText` once the question goes out and the answer as it grows. */
  private async ask(
    turn: Turn,
    drawn: Promise<void>,
    request: Omit<ExchangeRequest, "providers" | "texts">,
    started: Partial<OverlayChatState>,
    userText: string,
  ): Promise<ExchangeOutcome> {
    let kept: GrowingAnswer | undefined;
    const outcome = await this.exchange.ask(
      turn,
      { ...request, providers: this.app, texts: MESSAGES },
      {
        started: () => this.update({ ...started, ...ASKING }),
        // Stored as it goes out: one cancelled while its panel opened was never asked.
        ready: async () => {
          await drawn;
          if (turn.current()) kept = this.keep(userText);
        },
        answer: (response) => this.update({ response }),
        grew: (answer) => kept?.grow(answer),
      },
    );
    // Whatever came is stored; from here only an answered exchange is written again, whole.
    void kept?.end();
    if (this.underWay === kept) this.underWay = null;
    return outcome;
  }

  private keep(userText: string): GrowingAnswer {
    void this.underWay?.end();
    const t = Date.now();
    const kept = new GrowingAnswer((answer) => this.writer.save(userText, answer, t, false), (ms, fn) => this.later(ms, fn));
    this.underWay = kept;
    void kept.start();
    return kept;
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
      question + SELLER_MARKER,
    );
    if (outcome.type === "stale") return;
    if (outcome.type === "failed") return this.update({ isLoading: false, error: outcome.message });
    this.update({ isLoading: false });
    this.focusSoon();
    if (!outcome.text) return;
    const read = readAnswer(outcome.text, this.services.readWholeJsonObject);
    if (read.analysis) this.update({ currentSalesAnalysis: read.analysis, response: read.text });
    const before = this.history();
    await this.writer.save(question + SELLER_MARKER, read.text);
    outcome.remember([...before, { role: "user", content: question }, { role: "assistant", content: read.text }], this.state.currentConversationId ?? "temp");
    if (turn.current()) this.update({ input: "", attachedFiles: [] });
  }

  /** Resolves once every exchange asked so far is over: stored, failed or taken over by a newer one. */
  saved = (): Promise<void> => this.exchanges.settled();

  // --- screenshots ---
  captureScreenshot = (): Promise<void> => this.screenshots.take();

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
      prompt + SELLER_MARKER,
    );
    if (outcome.type === "stale") return;
    this.update({ isLoading: false });
    if (outcome.type === "failed") return this.update({ error: outcome.message });
    this.focusSoon();
    if (!outcome.text) return;
    // The prompt is the app's own, not the prospect's words: it carries the seller marker.
    await this.writer.save(prompt + SELLER_MARKER, outcome.text);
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
