// One stored scorecard per conversation in `call_analytics`.
import { getDatabase, parseTextList, placeholders } from "./db";

export interface CallAnalyticsRecord {
  id: string;
  conversation_id: string;
  call_duration_secs: number;
  call_date: number;
  objection_count: number;
  buy_signal_count: number;
  competitor_mention_count: number;
  pain_signal_count: number;
  stall_signal_count: number;
  objection_types: string[];
  competitors_mentioned: string[];
  buy_signal_types: string[];
  deal_score: number;
  final_stage: string;
  outcome: string;
  prospect_name: string | null;
  company_name: string | null;
  pain_points: string[];
  next_steps: string[];
  budget_mentioned: boolean;
  timeline_mentioned: string | null;
  follow_up_date: string | null;
  rep_message_count: number;
  prospect_message_count: number;
  ai_verdict: string | null;
  created_at: number;
  updated_at: number;
}

type Column = keyof CallAnalyticsRecord;

// In the order the statement binds them.
const COLUMNS: readonly Column[] = [
  "id",
  "conversation_id",
  "call_duration_secs",
  "call_date",
  "objection_count",
  "buy_signal_count",
  "competitor_mention_count",
  "pain_signal_count",
  "stall_signal_count",
  "objection_types",
  "competitors_mentioned",
  "buy_signal_types",
  "deal_score",
  "final_stage",
  "outcome",
  "prospect_name",
  "company_name",
  "pain_points",
  "next_steps",
  "budget_mentioned",
  "timeline_mentioned",
  "follow_up_date",
  "rep_message_count",
  "prospect_message_count",
  "ai_verdict",
  "created_at",
  "updated_at",
];

const LIST_COLUMNS = new Set<Column>(["objection_types", "competitors_mentioned", "buy_signal_types", "pain_points", "next_steps"]);
// A second generation keeps the row's identity and the time of the first.
const KEPT_ON_UPDATE = new Set<Column>(["id", "conversation_id", "call_date", "created_at"]);

const UPSERT =
  `INSERT INTO call_analytics (${COLUMNS.join(", ")}) VALUES (${placeholders(COLUMNS.length)}) ` +
  `ON CONFLICT(conversation_id) DO UPDATE SET ${COLUMNS.filter((c) => !KEPT_ON_UPDATE.has(c))
    .map((c) => `${c} = excluded.${c}`)
    .join(", ")}`;

function bound(r: CallAnalyticsRecord, column: Column): unknown {
  const v = r[column];
  if (LIST_COLUMNS.has(column)) return JSON.stringify(v ?? []);
  if (column === "budget_mentioned") return v ? 1 : 0;
  return v ?? null;
}

export async function upsertCallAnalytics(record: CallAnalyticsRecord): Promise<void> {
  try {
    const db = await getDatabase();
    await db.execute(UPSERT, COLUMNS.map((c) => bound(record, c)));
  } catch (e) {
    console.error("Failed to upsert call analytics:", e);
    throw e;
  }
}

type Row = Record<Column, unknown>;

const n = (v: unknown, fallback = 0) => (typeof v === "number" ? v : fallback);
const t = (v: unknown) => (typeof v === "string" ? v : null);

export function rowToCallAnalytics(row: Row): CallAnalyticsRecord {
  return {
    id: String(row.id),
    conversation_id: String(row.conversation_id),
    call_duration_secs: n(row.call_duration_secs),
    call_date: n(row.call_date),
    objection_count: n(row.objection_count),
    buy_signal_count: n(row.buy_signal_count),
    competitor_mention_count: n(row.competitor_mention_count),
    pain_signal_count: n(row.pain_signal_count),
    stall_signal_count: n(row.stall_signal_count),
    objection_types: parseTextList(row.objection_types),
    competitors_mentioned: parseTextList(row.competitors_mentioned),
    buy_signal_types: parseTextList(row.buy_signal_types),
    deal_score: n(row.deal_score),
    final_stage: t(row.final_stage) ?? "discovery",
    outcome: t(row.outcome) ?? "unknown",
    prospect_name: t(row.prospect_name),
    company_name: t(row.company_name),
    pain_points: parseTextList(row.pain_points),
    next_steps: parseTextList(row.next_steps),
    budget_mentioned: row.budget_mentioned === 1,
    timeline_mentioned: t(row.timeline_mentioned),
    follow_up_date: t(row.follow_up_date),
    rep_message_count: n(row.rep_message_count),
    prospect_message_count: n(row.prospect_message_count),
    ai_verdict: t(row.ai_verdict),
    created_at: n(row.created_at),
    updated_at: n(row.updated_at),
  };
}

export async function getCallAnalytics(conversationId: string): Promise<CallAnalyticsRecord | undefined> {
  try {
    const db = await getDatabase();
    const rows = await db.select<Row>(`SELECT ${COLUMNS.join(", ")} FROM call_analytics WHERE conversation_id = ? LIMIT 1`, [conversationId]);
    return rows.length > 0 ? rowToCallAnalytics(rows[0]) : undefined;
  } catch (e) {
    console.error("Failed to get analytics by conversation ID:", e);
    throw e;
  }
}
