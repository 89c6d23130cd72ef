import { describe, expect, it } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { getCallAnalytics } from "../../core/data/callAnalytics";
import { saveConversation } from "../../core/data/conversations";
import type { CollectedAnswer } from "../../core/engines/chat";
import { analyticsSystemPrompt, analyticsTranscript, CALL_ANALYTICS_PROMPT, readAnalyticsAnswer, scoreColour, talkShares } from "./analysis";
import { CallAnalyticsController, GENERATE_FAILED, STORE_FAILED, type AnalyticsRequest } from "./CallAnalyticsController";

const FULL = {
  prospect_name: "Dana",
  company_name: "Acme",
  outcome: "follow_up",
  deal_score: 72,
  final_stage: "evaluation",
  objection_count: 2,
  objection_types: ["price_too_high", "timing"],
  buy_signal_count: 1,
  buy_signal_types: ["asked_for_pilot"],
  competitor_count: 1,
  competitors_mentioned: ["Rival"],
  pain_points: ["manual reports"],
  next_steps: ["send proposal"],
  budget_mentioned: true,
  timeline_mentioned: "Q1",
  follow_up_date: "2026-12-20",
  rep_talk_ratio: 0.55,
  prospect_talk_ratio: 0.45,
  total_exchanges: 8,
  ai_verdict: "Good discovery.",
  strengths: ["rapport"],
  improvements: ["close harder"],
  call_summary: "They liked it.",
};
const json = JSON.stringify(FULL);

describe("reading the model's answer", () => {
  it.each([
    ["bare", json],
    ["fenced", "```json\n" + json + "\n```"],
    ["fenced in capitals", "```JSON\n" + json + "\n```"],
  ])("%s", (_name, answer) => {
    const r = readAnalyticsAnswer(answer);
    expect(r.ok && r.analysis).toEqual(FULL);
  });

  it.each([["null"], ["[1, 2]"], ['"text"'], ["Sorry, I cannot help."], [""], ["Here it is: " + json + " Thanks!"], ["Here is the scorecard:\n```json\n" + json + "\n```"]])("refuses %j", (answer) => {
    expect(readAnalyticsAnswer(answer).ok).toBe(false);
  });

  it("reads missing fields as their defaults and a stray outcome as unknown", () => {
    const r = readAnalyticsAnswer('{"outcome": "follow-up", "deal_score": "high", "objection_types": "price"}');
    expect(r.ok && r.analysis).toMatchObject({
      outcome: "unknown",
      deal_score: 0,
      final_stage: "discovery",
      objection_count: 0,
      objection_types: [],
      pain_points: [],
      next_steps: [],
      budget_mentioned: false,
      prospect_name: null,
      timeline_mentioned: null,
      rep_talk_ratio: 0,
      ai_verdict: "",
    });
  });

  it.each<[string, unknown, number]>([
    ["a number", 72, 72],
    ["numeric text", "72", 72],
    ["numeric text with blanks and a fraction", " 0.55 ", 0.55],
    ["text that is no number", "72%", 0],
    ["empty text", "", 0],
    ["blank text", "  ", 0],
    ["a boolean", true, 0],
    ["null", null, 0],
    ["a list", [72], 0],
  ])("reads a count given as %s", (_name, value, read) => {
    const r = readAnalyticsAnswer(JSON.stringify({ ...FULL, deal_score: value, objection_count: value, rep_talk_ratio: value }));
    expect(r.ok && [r.analysis.deal_score, r.analysis.objection_count, r.analysis.rep_talk_ratio]).toEqual([read, read, read]);
  });

  it("writes the call without the seller's marked lines", () => {
    const lines = [
      { role: "user" as const, content: "Hi" },
      { role: "user" as const, content: "what do I say? [from:seller]" },
      { role: "assistant" as const, content: "[FOR:SELLER] smile" },
      { role: "assistant" as const, content: "Hello" },
    ];
    expect(analyticsTranscript(lines)).toBe("PROSPECT: Hi\n\nAI SUGGESTED: Hello");
    expect(analyticsSystemPrompt(lines)).toBe(`${CALL_ANALYTICS_PROMPT}\n\nTRANSCRIPT:\nPROSPECT: Hi\n\nAI SUGGESTED: Hello`);
  });

  it.each([
    [0.6, 0.4, 60, 40, false],
    [0.61, 0.39, 61, 39, true],
    [7, 3, 70, 30, true],
    [0, 0, 0, 100, false],
    [1, 7, 13, 87, false], // 12.5 rounds up
  ])("talk ratio %s / %s", (rep, prospect, r, p, warn) => {
    expect(talkShares(rep, prospect)).toEqual({ rep: r, prospect: p, tooMuch: warn });
  });

  it("colours the score ring by band", () => {
    expect([70, 69, 40, 39].map(scoreColour)).toEqual(["#10b981", "#f59e0b", "#f59e0b", "#ef4444"]);
  });
});

const CONV = "conv_1_abcdefg";
const messages = [
  { role: "user" as const, content: "Hi", timestamp: 1 },
  { role: "assistant" as const, content: "Hello", timestamp: 2 },
];

function controller(answers: CollectedAnswer[], times: number[] = [1000, 2000]) {
  const asked: AnalyticsRequest[] = [];
  const c = new CallAnalyticsController(
    CONV,
    () => ({ selectedAIProvider: { provider: "p2", variables: { key: "k" } }, allAiProviders: [{ id: "p1", curl: "a", responseContentPath: "x", streaming: false }, { id: "p2", curl: "b", responseContentPath: "y", streaming: true }] }),
    {
      ask: async (r) => {
        asked.push(r);
        return answers.shift()!;
      },
      now: () => times.shift()!,
    },
  );
  return { c, asked };
}

async function seedConversation() {
  installSqlHost();
  await saveConversation({ id: CONV, title: "Call", createdAt: 1, updatedAt: 1, messages: messages.map((m, i) => ({ ...m, id: `m${i}` })) });
}

describe("call analytics controller", () => {
  it("stores one row per conversation: a second generation keeps the first id and dates", async () => {
    await seedConversation();
    const { c, asked } = controller([{ ok: true, text: "```json\n" + json + "\n```" }, { ok: true, text: JSON.stringify({ ...FULL, deal_score: 35 }) }]);
    expect(await c.loadAnalytics()).toBe(false);
    await c.generateAnalytics(messages);
    expect(asked[0]).toMatchObject({ provider: { id: "p2" }, selectedProvider: { provider: "p2" }, userMessage: "Generate the analytics JSON now." });
    expect(c.getState()).toMatchObject({ error: null, isGenerating: false, analytics: FULL });
    const first = await getCallAnalytics(CONV);
    await c.generateAnalytics(messages);
    const second = await getCallAnalytics(CONV);
    expect(second).toMatchObject({ id: first!.id, call_date: 1000, created_at: 1000, updated_at: 2000, deal_score: 35, pain_signal_count: 1, budget_mentioned: true, rep_message_count: 0.55 });
    expect(first!.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    // After a restart: what is not stored reads empty and the verdict stands in for the summary.
    const again = controller([]).c;
    expect(await again.loadAnalytics()).toBe(true);
    expect(again.getState().analytics).toMatchObject({ deal_score: 35, call_summary: "Good discovery.", strengths: [], improvements: [], total_exchanges: 1 });
  });

  it.each([
    ["an engine failure", { ok: false, partial: "{", message: "Provider refused: 401" } as CollectedAnswer, "Provider refused: 401"],
    ["a null answer", { ok: true, text: "null" } as CollectedAnswer, "The model's answer held no JSON object."],
  ])("shows %s as an error and stores nothing", async (_name, answer, detail) => {
    await seedConversation();
    const { c } = controller([answer]);
    await c.generateAnalytics(messages);
    expect(c.getState()).toMatchObject({ analytics: null, error: GENERATE_FAILED, errorDetail: detail, isGenerating: false });
    expect(await getCallAnalytics(CONV)).toBeUndefined();
  });

  it("keeps the scorecard on screen when storing it fails", async () => {
    installSqlHost(); // no such conversation: the row's reference fails
    const { c } = controller([{ ok: true, text: json }]);
    await c.generateAnalytics(messages);
    expect(c.getState()).toMatchObject({ analytics: FULL, error: STORE_FAILED });
  });
});
