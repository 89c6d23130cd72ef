// The live call: drives the back end's system-audio capture, transcribes each utterance, asks the
// model for a reply with sales signals and keeps the call as a conversation saved in the background.
import { makeMessageId } from "../../core/data/ids";
import { makeTitle } from "../../core/data/conversations";
import { SELLER_QUESTION_MARKER as SELLER_MARKER } from "../../core/data/sellerMarkers";
import { ChatExchange, type ExchangeTexts } from "../../core/engines/exchange";
import { errorText } from "../../core/errorText";
import { base64ToBytes } from "../../core/host/base64";
import { releaseHeld } from "../../core/capture/heldImages";
import { beforeExit } from "../../core/host";
import { audio, onHostEventEffect } from "../../core/host/commands";
import type { CurlProvider } from "../../core/providers/types";
import { isObject } from "../../core/settings/readers";
import { browserStorage, type SettingsStorage } from "../../core/settings/storage";
import { PendingWork } from "../../core/state/pendingWork";
import { Store, type StateSource } from "../../core/state/store";
import { storedAnswer } from "./analysis";
import { CallAutosave } from "./autosave";
import { GrowingReplies } from "./growingReply";
import { LIVE_CALL_JSON_PROMPT } from "./prompt";
import { conversationSelections, selectionsOver, type ConversationSelections } from "../window/ConversationSelections";
import { loadSelected } from "../window/panelHelpers";
import { handleLiveCallKey } from "./liveCallKeys";
import { liveCallSettings } from "./liveCallSettings";
import { MESSAGES } from "./messages";
import { manualRecording } from "./manualRecording";
import { initialLiveCallState, newCallConversation, type LiveCallState } from "./liveCallState";
import type { Conversation, LiveCallAppState, LiveCallServices, Message } from "./services";

export const TRANSCRIPTION_TIMEOUT_MS = 30_000;

export { MESSAGES };

export interface LiveCallOptions {
  storage?: SettingsStorage;
  /** The dashboard's requests to open a conversation; the page's own when absent. */
  selections?: Pick<ConversationSelections, "subscribe">;
  resizeWindow?: (open: boolean) => unknown;
  now?: () => number;
}

const ANSWER_TEXTS: ExchangeTexts = { noProvider: MESSAGES.noAiProvider, invalidProvider: MESSAGES.aiProviderMissing, generic: MESSAGES.aiFailed };

const isMarked = (m: Message) => m.role === "user" && m.content.endsWith(SELLER_MARKER);
const byTime = (messages: Message[]) => [...messages].sort((a, b) => a.timestamp - b.timestamp);

/** The stored messages with the call's own added, each once (by id), in time order. */
export function mergeMessages(stored: Message[], own: Message[]): Message[] {
  const seen = new Set(stored.map((m) => m.id));
  return byTime([...stored, ...own.filter((m) => !seen.has(m.id))]);
}

export class LiveCallController extends Store<LiveCallState> {
  private readonly storage: SettingsStorage;
  private readonly selections: Pick<ConversationSelections, "subscribe">;
  private readonly resize: (open: boolean) => unknown;
  private readonly now: () => number;
  private readonly exchange: ChatExchange;
  // Each answer from its utterance until it is in the conversation.
  private readonly answers = new PendingWork();
  // The reply under way, stored with the call as it grows (not yet one of its messages).
  private readonly replies = new GrowingReplies({ saveNow: () => this.autosave.now(), stamp: () => this.stamp(), later: (ms, fn) => this.later(ms, fn) });
  private transcribing = 0;
  private utterances = 0;
  private lastHeard = 0;
  private readonly autosave: CallAutosave;
  /** The conversation this call writes; other views of the page leave it alone until it is handed back. */
  private held: string | null = null;
  private sampleRateKnown = false;
  private expanded = false;
  scrollArea: { scrollBy(options: ScrollToOptions): void } | null = null;

  constructor(
    private readonly services: LiveCallServices,
    private readonly settings: StateSource<LiveCallAppState>,
    options: LiveCallOptions = {},
  ) {
    const storage = options.storage ?? browserStorage;
    super(initialLiveCallState(storage));
    this.storage = storage;
    this.selections = options.selections ?? (options.storage ? selectionsOver(storage) : conversationSelections());
    this.resize = options.resizeWindow ?? (() => {});
    this.now = options.now ?? Date.now;
    this.exchange = new ChatExchange(services);
    this.autosave = new CallAutosave(
      {
        current: () => this.replies.withReply(this.state.conversation),
        claim: (id) => this.services.claimConversation(id),
        store: (c) => this.services.saveConversation(c),
        hold: (id) => (this.held = id),
        release: (id) => this.release(id),
        // The call's words exist only here: the user must know they were not stored.
        refused: () => this.update({ error: MESSAGES.saveRefused }),
        settled: () => this.handBackWhenIdle(),
      },
      (ms, fn) => this.later(ms, fn),
    );
  }

  private get app(): LiveCallAppState {
    return this.settings.getState();
  }

  // --- life of the page ---

  override start(): void {
    if (this.started) return;
    const onSpeechError = (e: unknown) => {
      console.error("Failed to setup speech listener:", e);
      this.update({ error: MESSAGES.speechListener });
    };
    const onRecordingError = (e: unknown) => console.error("Failed to setup continuous recording listeners:", e);
    this.onStop(
      this.followPanel(),
      this.followConversation(),
      onHostEventEffect("speech-detected", (wav) => void this.onSpeechDetected(wav), onSpeechError),
      onHostEventEffect("continuous-recording-start", () => this.update({ recordingProgress: 0, isRecordingInContinuousMode: true }), onRecordingError),
      onHostEventEffect("recording-progress", (s) => this.update({ recordingProgress: typeof s === "number" ? s : 0 }), onRecordingError),
      onHostEventEffect("continuous-recording-stopped", () => this.update({ recordingProgress: 0, isRecordingInContinuousMode: false }), onRecordingError),
      onHostEventEffect("audio-encoding-error", (m) => this.onEncodingError(m), onRecordingError),
      // eslint-disable-next-line no-console -- the detector's fixed note, no words
      onHostEventEffect("speech-discarded", (m) => console.log("Speech discarded:", m), onRecordingError),
      onHostEventEffect("capture-started", (rate) => this.setSampleRate(rate), onRecordingError),
      onHostEventEffect("audio-capture-error", (p) => this.onCaptureError(p), onRecordingError),
      this.selections.subscribe("live-call", (value) => void this.openSelected(value)),
      // The call's last words are stored half a second after they came: quitting sooner waits for
      // them, and for an answer still coming (it can look whole before its stream ends).
      // The reply so far is written first: its stream may outlast the time the end allows.
      beforeExit(() =>
        this.replies
          .keepNow()
          .then(this.flushSave)
          .then(this.answers.settled)
          .then(this.flushSave),
      ),
    );
  }

  // The panel's open state and the window height follow the call. Only a change of one of the
  // states that open it counts, so the panel stays as the user left it otherwise.
  private followPanel(): () => void {
    let before = this.state;
    return this.subscribe(() => {
      const a = before;
      const s = (before = this.state);
      if (s.capturing === a.capturing && s.setupRequired === a.setupRequired && s.isAIProcessing === a.isAIProcessing && s.lastAIResponse === a.lastAIResponse && s.error === a.error) return;
      const open = s.capturing || s.setupRequired || s.isAIProcessing || s.lastAIResponse !== "" || s.error !== "";
      this.update({ isPopoverOpen: open });
      // Streamed pieces keep the panel open: only a change of height is sent to the window. A panel
      // that was closed (a click outside it, as on Start Call after an error) let the window
      // collapse under it, so opening it again always asks for the height.
      if (open !== this.expanded || (open && !a.isPopoverOpen)) {
        this.expanded = open;
        void this.resize(open);
      }
    });
  }

  // The conversation is saved shortly after each change; one the call leaves is saved as it was.
  private followConversation(): () => void {
    let before = this.state.conversation;
    return this.subscribe(() => {
      const a = before;
      const b = (before = this.state.conversation);
      if (a === b) return;
      if (a.id && a.id !== b.id) this.autosave.leave(a);
      if (a.messages.length !== b.messages.length || a.title !== b.title || a.id !== b.id || a.updatedAt !== b.updatedAt) this.autosave.schedule();
    });
  }

  /** The overlay page goes away: the answer and the capture end. */
  override stop(): void {
    // Before the derivations end: the panel and the window close with the answer.
    this.abortAnswer();
    super.stop();
    this.autosave.cancel();
    if (this.held) this.release(this.held);
    audio.stopSystemAudioCapture().catch(() => {});
  }

  private release(id: string): void {
    if (this.held === id) this.held = null;
    this.services.releaseConversation(id);
  }

  // A call writes its conversation from its start until its last answer and save are done;
  // then the view it was taken from (the overlay chat) may show and write it again.
  private handBackWhenIdle(): void {
    const id = this.held;
    if (!id || this.state.capturing || this.state.isAIProcessing || this.autosave.busy) return;
    this.release(id);
  }

  // Continuing a conversation takes it from whichever view of the page holds it, then reads it
  // again: that view may have added to it since the call last saw it.
  private async takeOver(): Promise<void> {
    const id = this.state.conversation.id;
    this.services.takeConversation(id);
    this.held = id;
    let stored: Conversation | null | undefined;
    try {
      stored = await this.services.getConversation(id);
    } catch (e) {
      console.error("Failed to get existing conversation:", e);
    }
    const c = this.state.conversation;
    if (!stored || c.id !== id) return;
    const messages = mergeMessages(stored.messages, c.messages);
    if (messages.length === c.messages.length) return;
    this.update({ conversation: { ...c, title: c.title || stored.title, messages, updatedAt: Math.max(c.updatedAt, stored.updatedAt) } });
  }

  private setSampleRate(rate: unknown): void {
    if (typeof rate !== "number" || !(rate > 0)) return;
    this.sampleRateKnown = true;
    this.update({ sampleRate: rate });
  }

  /** Asks the back end for the capture's rate unless a capture already told it. */
  loadSampleRate = async (): Promise<void> => {
    if (this.sampleRateKnown) return;
    try {
      this.setSampleRate(await audio.getAudioSampleRate());
    } catch (e) {
      console.error("Failed to get audio sample rate:", e);
    }
  };

  // --- setters ---
  setIsPopoverOpen = (isPopoverOpen: boolean) => this.update({ isPopoverOpen });
  setConversation = (conversation: Conversation) => this.update({ conversation });
  setConversationMode = (conversationMode: boolean) => this.update({ conversationMode });
  resizeWindow = (open: boolean) => {
    this.expanded = open;
    return this.resize(open);
  };
  attachScreenshot = (png: string | null) => {
    const before = this.state.attachedScreenshot;
    this.update({ attachedScreenshot: png });
    if (before !== png) releaseHeld(before);
  };

  private deviceId(): string | null {
    const id = this.app.selectedAudioDevices.output.id;
    return !id || id === "default" ? null : id;
  }

  // --- the call ---

  startCapture = async (): Promise<void> => {
    this.update({ error: "" });
    try {
      if (!(await audio.checkSystemAudioAccess())) {
        this.update({ setupRequired: true, isPopoverOpen: true });
        return;
      }
      const manual = !this.state.vadConfig.enabled;
      if (!this.state.conversation.id) this.update({ conversation: newCallConversation() });
      await this.takeOver();
      this.update({ capturing: true, setupRequired: false, isContinuousMode: manual, recordingProgress: 0 });
      if (manual) {
        this.update({ isRecordingInContinuousMode: false });
        return;
      }
      await audio.stopSystemAudioCapture();
      await audio.startSystemAudioCapture({ vadConfig: this.state.vadConfig, deviceId: this.deviceId() });
    } catch (e) {
      // No capture runs: the button offers to start again.
      this.update({ capturing: false, isContinuousMode: false, error: errorText(e, String(e)) });
      this.handBackWhenIdle();
    }
  };

  stopCapture = async (): Promise<void> => {
    this.abortAnswer();
    try {
      await audio.stopSystemAudioCapture();
    } catch (e) {
      console.error("Stop capture error:", e);
      this.update({ error: `Failed to stop capture: ${errorText(e, String(e))}` });
      return;
    }
    this.update({
      capturing: false,
      isProcessing: false,
      isAIProcessing: false,
      isContinuousMode: false,
      isRecordingInContinuousMode: false,
      recordingProgress: 0,
      lastTranscription: "",
      lastAIResponse: "",
      error: "",
    });
    this.update({ isPopoverOpen: false });
    await this.flushSave();
    this.handBackWhenIdle();
  };

  toggleCapture = (): Promise<void> => (this.state.capturing ? this.stopCapture() : this.startCapture());

  // The back end lost the sound server and ended the capture: the call ends where it is, with
  // what was heard kept (an answer under way still finishes and is stored).
  private onCaptureError(payload: unknown): void {
    if (!this.state.capturing) return;
    const message = isObject(payload) && typeof payload.message === "string" ? payload.message : String(payload);
    console.error("Audio capture error:", message);
    this.update({ capturing: false, isContinuousMode: false, isRecordingInContinuousMode: false, recordingProgress: 0, error: message });
    this.handBackWhenIdle();
  }

  private onEncodingError(message: unknown): void {
    console.error("Audio encoding error:", message);
    this.transcribing = 0;
    this.update({ error: `Failed to process audio: ${String(message)}`, isProcessing: false, isAIProcessing: false, isRecordingInContinuousMode: false });
  }

  // --- utterances ---

  private sttProvider(): { provider?: CurlProvider; problem?: string } {
    const id = this.app.selectedSttProvider.provider;
    if (!id) return { problem: MESSAGES.noSpeechProvider };
    const provider = this.app.allSttProviders.find((p) => p.id === id);
    return provider ? { provider } : { problem: MESSAGES.speechProviderMissing };
  }

  private async onSpeechDetected(wav: unknown): Promise<void> {
    if (!this.state.capturing || typeof wav !== "string") return;
    let screenshot: string | null = null;
    try {
      const file = new Blob([base64ToBytes(wav) as BlobPart], { type: "audio/wav" });
      let provider: CurlProvider | undefined;
      const hosted = await this.services.isHostedModeActive();
      if (!hosted) {
        const found = this.sttProvider();
        if (found.problem) {
          this.update({ error: found.problem, isProcessing: this.transcribing > 0 });
          return;
        }
        provider = found.provider;
      }
      this.transcribing++;
      const seq = ++this.utterances;
      screenshot = this.state.attachedScreenshot;
      this.update({ isProcessing: true, attachedScreenshot: null });
      // A transcription given up on is ended, so a stalled service holds nothing from the next utterance.
      const giveUp = new AbortController();
      const result = await Promise.race([
        this.services.transcribeAudio({ provider, selectedProvider: this.app.selectedSttProvider, audio: file, hosted, signal: giveUp.signal }),
        new Promise<{ ok: false; message: string }>((resolve) =>
          this.later(TRANSCRIPTION_TIMEOUT_MS, () => {
            giveUp.abort();
            resolve({ ok: false, message: MESSAGES.transcriptionTimeout });
          }),
        ),
      ]);
      this.transcribing = Math.max(0, this.transcribing - 1);
      this.update({ isProcessing: this.transcribing > 0 });
      // A failed transcription is an error to see, never words of the prospect.
      // A later utterance already came through: this older failure is past, not news.
      if (!result.ok) {
        console.error("STT Error:", result.message);
        if (seq > this.lastHeard) this.update({ error: result.message || MESSAGES.transcriptionFailed, isPopoverOpen: true });
        return;
      }
      if (!result.text.trim()) {
        if (seq > this.lastHeard) this.update({ error: MESSAGES.emptyTranscription });
        return;
      }
      this.lastHeard = Math.max(this.lastHeard, seq);
      this.update({ lastTranscription: result.text, error: "" });
      await this.processWithAI(result.text, LIVE_CALL_JSON_PROMPT, screenshot ? [screenshot] : [], result.text);
    } catch (e) {
      console.error("Failed to process speech:", e);
      this.update({ error: MESSAGES.speechFailed });
    } finally {
      // The request that carried the screenshot has been built: the back end's copy may go.
      releaseHeld(screenshot);
      this.update({ isProcessing: this.transcribing > 0 });
    }
  }

  // --- answers ---

  // The aborted answer no longer clears its own flag (it is not current), so it is cleared here.
  private abortAnswer(): void {
    this.exchange.cancel();
    this.update({ isAIProcessing: false });
  }

  /** A time after every message of the call, so the stored order is the order of events. */
  private stamp(): number {
    const last = this.state.conversation.messages.reduce((m, x) => Math.max(m, x.timestamp), 0);
    return Math.max(this.now(), last + 1);
  }

  private append(message: Omit<Message, "id" | "timestamp">, titleFrom?: string): void {
    const c = this.state.conversation.id ? this.state.conversation : newCallConversation();
    const t = this.stamp();
    const m: Message = { id: makeMessageId(message.role, t), timestamp: t, ...message };
    const title = c.title || (titleFrom !== undefined ? makeTitle(titleFrom) : "");
    this.update({ conversation: { ...c, title, messages: [...c.messages, m], updatedAt: t } });
  }

  /**
   * Records `userContent` as the user's message at once (so a later utterance that supersedes this
   * answer never drops it), then streams the answer and records it when it is still current.
   */
  processWithAI = (text: string, basePrompt: string, images: string[] = [], userContent: string = text): Promise<void> =>
    this.answers.track(this.answerWithAI(text, basePrompt, images, userContent));

  private async answerWithAI(text: string, basePrompt: string, images: string[], userContent: string): Promise<void> {
    const turn = this.exchange.begin();
    this.update({ isAIProcessing: true, lastAIResponse: "", error: "" });
    const history = byTime(this.state.conversation.messages).map((m) => ({ role: m.role, content: m.content }));
    this.append({ role: "user", content: userContent }, userContent);
    const reply = this.replies.begin();
    const outcome = await this.exchange.ask(
      turn,
      { userMessage: text, history, baseSystemPrompt: basePrompt, productId: this.state.conversation.productId, images: () => images, providers: this.app, texts: ANSWER_TEXTS },
      { answer: (lastAIResponse) => this.update({ lastAIResponse }), grew: reply.grow },
    );
    reply.end(outcome.type === "answered" && !!outcome.text);
    if (outcome.type === "failed") this.update({ error: outcome.message });
    if (outcome.type === "answered" && outcome.text) {
      const stored = storedAnswer(outcome.text);
      this.append({ role: "assistant", content: stored });
      outcome.remember([...history, { role: "user", content: text }, { role: "assistant", content: stored }], this.state.conversation.id);
    }
    if (turn.current()) this.update({ isAIProcessing: false });
    this.handBackWhenIdle();
  }

  // --- manual recordings ---

  private readonly recording = manualRecording({ state: () => this.state, update: (p) => this.update(p), deviceId: () => this.deviceId() });
  startContinuousRecording = this.recording.startContinuousRecording;
  manualStopAndSend = this.recording.manualStopAndSend;
  ignoreContinuousRecording = this.recording.ignoreContinuousRecording;

  // --- conversation ---

  startNewConversation = (): void => {
    this.abortAnswer();
    this.exchange.forgetSummary();
    this.transcribing = 0;
    this.update({
      conversation: newCallConversation(),
      lastTranscription: "",
      lastAIResponse: "",
      error: "",
      setupRequired: false,
      isProcessing: false,
      isAIProcessing: false,
      useSystemPrompt: true,
    });
  };

  private async openSelected(value: string | null): Promise<void> {
    const found = await loadSelected(value, (id) => {
      // eslint-disable-next-line no-console -- an id only
      console.log("Loading conversation from storage:", id);
      return this.services.getConversation(id);
    });
    if (!found) return;
    this.exchange.forgetSummary();
    const conversation = { ...found, messages: byTime(found.messages) };
    this.autosave.markStored(conversation);
    this.update({ conversation, lastTranscription: "", lastAIResponse: "", error: "" });
    if (this.state.capturing) {
      this.services.takeConversation(found.id);
      this.held = found.id;
    }
  }

  /** Saves now if anything is due; resolves when the latest state is stored. */
  flushSave = (): Promise<void> => this.autosave.flush();

  // --- settings ---

  private readonly prefs = liveCallSettings({ storage: () => this.storage, state: () => this.state, update: (p) => this.update(p) });
  updateVadConfiguration = this.prefs.updateVadConfiguration;
  addQuickAction = this.prefs.addQuickAction;
  removeQuickAction = this.prefs.removeQuickAction;
  setUseSystemPrompt = this.prefs.setUseSystemPrompt;
  setContextContent = this.prefs.setContextContent;

  /** The seller's own prompt: stored with the seller marker, answered from the call so far. */
  handleQuickActionClick = async (text: string): Promise<void> => {
    this.update({ error: "" });
    const transcript = this.state.lastTranscription;
    if (transcript.trim()) {
      const prospect = byTime(this.state.conversation.messages).filter((m) => m.role === "user" && !isMarked(m));
      if (prospect[prospect.length - 1]?.content !== transcript) this.append({ role: "user", content: transcript }, transcript);
    }
    await this.processWithAI(text, LIVE_CALL_JSON_PROMPT, [], text + SELLER_MARKER);
  };

  // --- keys ---

  handleWindowKey = (e: KeyboardEvent): void => handleLiveCallKey(e, this);
}
