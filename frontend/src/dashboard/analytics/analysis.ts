// The call scorecard: the prompt that asks for it, the transcript it is made from, the reader of the
// model's answer, and the mapping to and from the stored row. Pure functions.
import type { Message } from "../../core/data/conversations";
import type { CallAnalyticsRecord } from "../../core/data/callAnalytics";
import { readUnfencedJsonObject } from "../../core/engines/jsonAnswer";
import { unmarkedMessages } from "../calls/transcript";

export const OUTCOMES = ["won", "lost", "follow_up", "no_decision", "unknown"] as const;
export type Outcome = (typeof OUTCOMES)[number];

export interface CallAnalysis {
  prospect_name: string | null;
  company_name: string | null;
  outcome: Outcome;
  deal_score: number;
  final_stage: string;
  objection_count: number;
  objection_types: string[];
  buy_signal_count: number;
  buy_signal_types: string[];
  competitor_count: number;
  competitors_mentioned: string[];
  pain_points: string[];
  next_steps: string[];
  budget_mentioned: boolean;
  timeline_mentioned: string | null;
  follow_up_date: string | null;
  rep_talk_ratio: number;
  prospect_talk_ratio: number;
  total_exchanges: number;
  ai_verdict: string;
  strengths: string[];
  improvements: string[];
  call_summary: string;
}

export const CALL_ANALYTICS_PROMPT = [
  "You are an elite sales coach analyzing a sales call transcript.",
  "",
  "Analyze the conversation below and return ONLY a valid JSON object — no markdown, no explanation, just JSON.",
  "",
  "Return this exact structure:",
  "{",
  '  "prospect_name": string or null,',
  '  "company_name": string or null,',
  '  "outcome": "won" | "lost" | "follow_up" | "no_decision" | "unknown",',
  '  "deal_score": number 0-100,',
  '  "final_stage": "discovery" | "evaluation" | "decision" | "closing",',
  '  "objection_count": number,',
  '  "objection_types": string[],',
  '  "buy_signal_count": number,',
  '  "buy_signal_types": string[],',
  '  "competitor_count": number,',
  '  "competitors_mentioned": string[],',
  '  "pain_points": string[],',
  '  "next_steps": string[],',
  '  "budget_mentioned": boolean,',
  '  "timeline_mentioned": string or null,',
  '  "follow_up_date": string or null,',
  '  "rep_talk_ratio": number,',
  '  "prospect_talk_ratio": number,',
  '  "total_exchanges": number,',
  '  "ai_verdict": "3-5 sentence direct coach feedback",',
  '  "strengths": ["what went well", "..."],',
  '  "improvements": ["what to fix", "..."],',
  '  "call_summary": "2-3 sentence plain summary of the call"',
  "}",
].join("\n");

export const ANALYTICS_USER_MESSAGE = "Generate the analytics JSON now.";

type Line = Pick<Message, "role" | "content">;

/** The call as the model reads it: marked lines left out, one speaker label per line. */
export function analyticsTranscript(messages: readonly Line[]): string {
  return unmarkedMessages(messages)
    .map((m) => `${m.role === "user" ? "PROSPECT" : "AI SUGGESTED"}: ${m.content}`)
    .join("\n\n");
}

export function analyticsSystemPrompt(messages: readonly Line[]): string {
  return `${CALL_ANALYTICS_PROMPT}\n\nTRANSCRIPT:\n${analyticsTranscript(messages)}`;
}

// --- reading the answer ---

/** A number, or numeric text ("72") as its number; anything else is the fallback. */
function num(v: unknown, fallback: number): number {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  return Number.isFinite(n) ? n : fallback;
}
const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);
const list = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x) => x !== null && x !== undefined).map((x) => (typeof x === "string" ? x : JSON.stringify(x))) : []);

export function readOutcome(v: unknown): Outcome {
  return OUTCOMES.includes(v as Outcome) ? (v as Outcome) : "unknown";
}

/**
 * A scorecard from a JSON object: a missing list reads as empty, a missing number as its column's
 * default, an outcome outside the five as "unknown".
 */
export function analysisFromObject(o: Record<string, unknown>): CallAnalysis {
  const rep = num(o.rep_talk_ratio, 0);
  const prospect = num(o.prospect_talk_ratio, 0);
  return {
    prospect_name: textOrNull(o.prospect_name),
    company_name: textOrNull(o.company_name),
    outcome: readOutcome(o.outcome),
    deal_score: num(o.deal_score, 0),
    final_stage: typeof o.final_stage === "string" && o.final_stage ? o.final_stage : "discovery",
    objection_count: num(o.objection_count, 0),
    objection_types: list(o.objection_types),
    buy_signal_count: num(o.buy_signal_count, 0),
    buy_signal_types: list(o.buy_signal_types),
    competitor_count: num(o.competitor_count, 0),
    competitors_mentioned: list(o.competitors_mentioned),
    pain_points: list(o.pain_points),
    next_steps: list(o.next_steps),
    budget_mentioned: o.budget_mentioned === true,
    timeline_mentioned: textOrNull(o.timeline_mentioned),
    follow_up_date: textOrNull(o.follow_up_date),
    rep_talk_ratio: rep,
    prospect_talk_ratio: prospect,
    total_exchanges: num(o.total_exchanges, 0),
    ai_verdict: typeof o.ai_verdict === "string" ? o.ai_verdict : "",
    strengths: list(o.strengths),
    improvements: list(o.improvements),
    call_summary: typeof o.call_summary === "string" ? o.call_summary : "",
  };
}

export type AnswerReading = { ok: true; analysis: CallAnalysis } | { ok: false; message: string };

export const NOT_A_SCORECARD = "The model's answer held no JSON object.";

/** The scorecard in a model's answer, bare or fenced; prose around it, or anything but an object, is refused. */
export function readAnalyticsAnswer(answer: string): AnswerReading {
  const o = readUnfencedJsonObject(answer);
  if (!o) return { ok: false, message: NOT_A_SCORECARD };
  return { ok: true, analysis: analysisFromObject(o) };
}

// --- the stored row ---

export function analysisToRecord(a: CallAnalysis, conversationId: string, id: string, now: number): CallAnalyticsRecord {
  return {
    id,
    conversation_id: conversationId,
    call_duration_secs: 0,
    call_date: now,
    objection_count: a.objection_count,
    buy_signal_count: a.buy_signal_count,
    competitor_mention_count: a.competitor_count,
    pain_signal_count: a.pain_points.length,
    stall_signal_count: 0,
    objection_types: a.objection_types,
    competitors_mentioned: a.competitors_mentioned,
    buy_signal_types: a.buy_signal_types,
    deal_score: a.deal_score,
    final_stage: a.final_stage,
    outcome: a.outcome,
    prospect_name: a.prospect_name,
    company_name: a.company_name,
    pain_points: a.pain_points,
    next_steps: a.next_steps,
    budget_mentioned: a.budget_mentioned,
    timeline_mentioned: a.timeline_mentioned,
    follow_up_date: a.follow_up_date,
    rep_message_count: a.rep_talk_ratio,
    prospect_message_count: a.prospect_talk_ratio,
    ai_verdict: a.ai_verdict,
    created_at: now,
    updated_at: now,
  };
}

/** The scorecard of a stored row: what is not stored reads empty, the verdict stands in for the summary. */
export function recordToAnalysis(r: CallAnalyticsRecord): CallAnalysis {
  const verdict = r.ai_verdict ?? "";
  return {
    prospect_name: r.prospect_name,
    company_name: r.company_name,
    outcome: readOutcome(r.outcome),
    deal_score: r.deal_score,
    final_stage: r.final_stage,
    objection_count: r.objection_count,
    objection_types: r.objection_types,
    buy_signal_count: r.buy_signal_count,
    buy_signal_types: r.buy_signal_types,
    competitor_count: r.competitor_mention_count,
    competitors_mentioned: r.competitors_mentioned,
    pain_points: r.pain_points,
    next_steps: r.next_steps,
    budget_mentioned: r.budget_mentioned,
    timeline_mentioned: r.timeline_mentioned,
    follow_up_date: r.follow_up_date,
    rep_talk_ratio: r.rep_message_count,
    prospect_talk_ratio: r.prospect_message_count,
    total_exchanges: r.rep_message_count + r.prospect_message_count,
    ai_verdict: verdict,
    strengths: [],
    improvements: [],
    call_summary: verdict,
  };
}

// --- what the panel shows ---

/** Shares of the talk in whole per cent; the rep's rounded half up, the prospect's the rest. */
export function talkShares(rep: number, prospect: number): { rep: number; prospect: number; tooMuch: boolean } {
  const total = rep + prospect === 0 ? 1 : rep + prospect;
  const repShare = Math.floor((rep / total) * 100 + 0.5);
  return { rep: repShare, prospect: 100 - repShare, tooMuch: repShare > 60 };
}

export function scoreColour(score: number): string {
  if (score >= 70) return "#10b981";
  if (score >= 40) return "#f59e0b";
  return "#ef4444";
}

export const OUTCOME_LABELS: Record<Outcome, string> = {
  won: "Won",
  lost: "Lost",
  follow_up: "Follow Up",
  no_decision: "No Decision",
  unknown: "Unknown",
};

export function outcomeLabel(outcome: string): string {
  return OUTCOME_LABELS[readOutcome(outcome)];
}

export function chipText(s: string): string {
  return s.replaceAll("_", " ");
}
