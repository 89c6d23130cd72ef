import { describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { saveConversation, type Conversation } from "../../core/data/conversations";
import type { CollectedAnswer } from "../../core/engines/chat";
import { CallAnalyticsController } from "../analytics/CallAnalyticsController";
import { TranscriptController } from "./TranscriptController";

const CONV = "conv_1_abcdefg";
const providers = () => ({ selectedAIProvider: { provider: "p", variables: {} }, allAiProviders: [{ id: "p", curl: "c", responseContentPath: "x", streaming: false }] });

function open(answers: CollectedAnswer[] = [], deps: { getConversation?: (id: string) => Promise<Conversation | undefined> } = {}) {
  const ask = vi.fn(async () => answers.shift()!);
  const analytics = new CallAnalyticsController(CONV, providers, { ask });
  const t = new TranscriptController(CONV, providers, { analytics, ...deps });
  return { t, ask };
}

const until = async (ok: () => boolean) => {
  for (let i = 0; i < 50 && !ok(); i++) await new Promise((r) => setTimeout(r, 0));
  expect(ok()).toBe(true);
};

describe("transcript controller", () => {
  it("reads the call on mount; the panel generates a scorecard once, then shows the stored one", async () => {
    installSqlHost();
    await saveConversation({ id: CONV, title: "Call", createdAt: 1, updatedAt: 1, messages: [{ id: "m1", role: "user", content: "Hi", timestamp: 1 }] });
    const first = open([{ ok: true, text: JSON.stringify({ deal_score: 40 }) }]);
    first.t.start();
    await until(() => first.t.getState().conversation !== undefined);
    expect(first.t.getState()).toMatchObject({ conversation: { title: "Call" }, stored: false, panelOpen: false });
    first.t.openAnalytics();
    await until(() => first.t.getState().stored);
    expect(first.ask).toHaveBeenCalledTimes(1);
    first.t.closeAnalytics();
    first.t.openAnalytics();
    expect(first.ask).toHaveBeenCalledTimes(1);
    first.t.stop();

    // Opened again: the stored scorecard is found and shown without asking.
    const again = open();
    again.t.start();
    await until(() => again.t.getState().stored);
    again.t.openAnalytics();
    expect(again.t.getState().panelOpen).toBe(true);
    expect(again.t.analytics.getState().analytics).toMatchObject({ deal_score: 40 });
    expect(again.ask).not.toHaveBeenCalled();
  });

  it.each([
    ["a missing row", () => Promise.resolve(undefined)],
    ["a failed read", () => Promise.reject(new Error("db gone"))],
  ])("shows %s as no conversation", async (_, getConversation) => {
    installSqlHost();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { t } = open([], { getConversation });
    t.start();
    await until(() => t.getState().conversation === null);
  });

  it("drops what arrives after the page has gone", async () => {
    installSqlHost();
    let answer: ((c: Conversation) => void) | undefined;
    const { t } = open([], { getConversation: () => new Promise((r) => (answer = r)) });
    t.start();
    t.stop();
    answer!({ id: CONV, title: "Late", createdAt: 1, updatedAt: 1, messages: [] });
    await new Promise((r) => setTimeout(r, 0));
    expect(t.getState().conversation).toBeUndefined();
  });
});
