// The scorecard of one conversation: looked up when the transcript opens, generated on request.
import { getCallAnalytics, upsertCallAnalytics } from "../../core/data/callAnalytics";
import type { Message } from "../../core/data/conversations";
import { askWithStoredSettings } from "../../core/chatServices";
import { collectAnswer, type CollectedAnswer } from "../../core/engines/chat";
import type { CurlProvider, ProviderSelection } from "../../core/providers/types";
import { Store } from "../../core/state/store";
import { ANALYTICS_USER_MESSAGE, analysisToRecord, analyticsSystemPrompt, readAnalyticsAnswer, recordToAnalysis, type CallAnalysis } from "./analysis";
import { errorText } from "../../core/errorText";

export const GENERATE_FAILED = "Failed to generate analytics. Try again.";
export const STORE_FAILED = "Failed to generate analytics.";

export interface CallAnalyticsState {
  analytics: CallAnalysis | null;
  isGenerating: boolean;
  isLoading: boolean;
  error: string | null;
  /** Why generating failed, when the engine or the answer says (shown under `error`). */
  errorDetail: string | null;
}

export interface ProviderChoice {
  selectedAIProvider: ProviderSelection;
  allAiProviders: CurlProvider[];
}

export interface AnalyticsRequest {
  provider?: CurlProvider;
  selectedProvider: ProviderSelection;
  systemPrompt: string;
  userMessage: string;
}

export interface CallAnalyticsDeps {
  ask: (request: AnalyticsRequest) => Promise<CollectedAnswer>;
  now: () => number;
  newId: () => string;
}

export function uuidV4(): string {
  const b = new Uint8Array(16);
  crypto.getRandomValues(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

const defaultDeps: CallAnalyticsDeps = {
  ask: (r) => collectAnswer(askWithStoredSettings({ ...r, history: [] })),
  now: () => Date.now(),
  newId: uuidV4,
};

export type AnalyticsMessage = Pick<Message, "role" | "content" | "timestamp">;

export class CallAnalyticsController extends Store<CallAnalyticsState> {
  private readonly deps: CallAnalyticsDeps;

  constructor(
    readonly conversationId: string,
    private readonly providers: () => ProviderChoice,
    deps: Partial<CallAnalyticsDeps> = {},
  ) {
    super({ analytics: null, isGenerating: false, isLoading: false, error: null, errorDetail: null });
    this.deps = { ...defaultDeps, ...deps };
  }

  /** True when a stored scorecard was found (and is now shown); database failures reach the caller. */
  async loadAnalytics(): Promise<boolean> {
    this.update({ isLoading: true });
    try {
      const record = await getCallAnalytics(this.conversationId);
      if (!record) return false;
      this.update({ analytics: recordToAnalysis(record) });
      return true;
    } finally {
      this.update({ isLoading: false });
    }
  }

  async generateAnalytics(messages: readonly AnalyticsMessage[]): Promise<void> {
    this.update({ isGenerating: true, error: null, errorDetail: null });
    try {
      const { selectedAIProvider, allAiProviders } = this.providers();
      let answer: CollectedAnswer;
      try {
        answer = await this.deps.ask({
          provider: allAiProviders.find((p) => p.id === selectedAIProvider.provider),
          selectedProvider: selectedAIProvider,
          systemPrompt: analyticsSystemPrompt(messages),
          userMessage: ANALYTICS_USER_MESSAGE,
        });
      } catch (e) {
        answer = { ok: false, partial: "", message: errorText(e, String(e)) };
      }
      // An engine failure is an error to show, never an answer to read.
      if (!answer.ok) {
        console.error("Failed to generate analytics:", answer.message);
        this.update({ error: GENERATE_FAILED, errorDetail: answer.message });
        return;
      }
      const reading = readAnalyticsAnswer(answer.text);
      if (!reading.ok) {
        console.error("Failed to generate analytics:", reading.message);
        this.update({ error: GENERATE_FAILED, errorDetail: reading.message });
        return;
      }
      this.update({ analytics: reading.analysis });
      try {
        await upsertCallAnalytics(analysisToRecord(reading.analysis, this.conversationId, this.deps.newId(), this.deps.now()));
      } catch (e) {
        this.update({ error: STORE_FAILED, errorDetail: errorText(e, String(e)) });
      }
    } finally {
      this.update({ isGenerating: false });
    }
  }
}
