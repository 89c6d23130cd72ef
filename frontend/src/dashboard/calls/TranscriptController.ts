// One stored call opened in the transcript page: the conversation read on mount, whether a
// scorecard is stored, and the analytics panel that opens on it.
import { getConversation, type Conversation } from "../../core/data/conversations";
import { Store } from "../../core/state/store";
import { CallAnalyticsController, type ProviderChoice } from "../analytics/CallAnalyticsController";

export interface TranscriptState {
  /** Undefined while it is read; null when the row is missing or could not be read. */
  conversation: Conversation | null | undefined;
  /** A scorecard of this call is stored (found on mount or just generated). */
  stored: boolean;
  panelOpen: boolean;
}

export interface TranscriptDeps {
  getConversation: (id: string) => Promise<Conversation | undefined>;
  analytics: CallAnalyticsController;
}

export class TranscriptController extends Store<TranscriptState> {
  readonly analytics: CallAnalyticsController;
  private readonly read: TranscriptDeps["getConversation"];

  constructor(
    readonly conversationId: string,
    providers: () => ProviderChoice,
    deps: Partial<TranscriptDeps> = {},
  ) {
    super({ conversation: undefined, stored: false, panelOpen: false });
    this.read = deps.getConversation ?? getConversation;
    this.analytics = deps.analytics ?? new CallAnalyticsController(conversationId, providers);
  }

  override start(): void {
    // What arrives after the page has gone is dropped.
    const { signal } = this;
    this.read(this.conversationId).then(
      (c) => !signal.aborted && this.update({ conversation: c ?? null }),
      (e) => {
        console.error("Failed to load conversation:", e);
        if (!signal.aborted) this.update({ conversation: null });
      },
    );
    this.analytics.loadAnalytics().then(
      (found) => !signal.aborted && this.update({ stored: found }),
      (e) => console.error("Failed to load analytics:", e),
    );
  }

  get messages() {
    return this.state.conversation?.messages ?? [];
  }

  async generate(): Promise<void> {
    await this.analytics.generateAnalytics(this.messages.map((m) => ({ role: m.role, content: m.content, timestamp: m.timestamp })));
    this.update({ stored: true });
  }

  /** Shows the panel; without a scorecard to show, one is generated. */
  openAnalytics(): void {
    this.update({ panelOpen: true });
    if (!this.state.stored || !this.analytics.getState().analytics) void this.generate();
  }

  closeAnalytics(): void {
    this.update({ panelOpen: false });
  }
}
