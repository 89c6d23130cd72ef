// Reading the live-call answer (a JSON object with the reply and the sales signals) and the
// styles of the signal cards. Model output is untrusted: every member is checked for its type,
// so an odd answer shows as plain text instead of breaking the panel.
import { isJsonObject, readUnfencedJsonObject } from "../../core/engines/jsonAnswer";

export interface Signal {
  detected?: unknown;
  type?: unknown;
  name?: unknown;
  competitor?: unknown;
  our_strengths?: unknown;
  their_weaknesses?: unknown;
  key_differentiator?: unknown;
}

export interface Signals {
  objection?: Signal;
  buy_signal?: Signal;
  competitor_mention?: Signal;
  battle_card?: Signal;
}

export interface Analysis {
  response?: string;
  signals?: Signals;
}

export type SignalKind = "objection" | "buy_signal" | "competitor" | "battle_card";

export interface SignalStyle {
  kind: SignalKind;
  label: string;
  /** Tailwind classes per role. */
  header: string;
  card: string;
  border: string;
  bar: string;
  badge: string;
  dot: string;
  pill: string;
}

// Written out in full so the class scanner finds every name.
export const SIGNAL_STYLES: Readonly<Record<SignalKind, SignalStyle>> = Object.freeze({
  objection: {
    kind: "objection",
    label: "OBJECTION",
    header: "bg-red-600/90",
    card: "bg-red-50 dark:bg-red-950/40",
    border: "border-red-300 dark:border-red-800",
    bar: "border-l-red-500",
    badge: "bg-red-100 text-red-700 dark:bg-red-900/60 dark:text-red-300",
    dot: "bg-red-500",
    pill: "bg-red-500/15 text-red-700 dark:text-red-300",
  },
  buy_signal: {
    kind: "buy_signal",
    label: "BUY SIGNAL",
    header: "bg-emerald-600/90",
    card: "bg-emerald-50 dark:bg-emerald-950/40",
    border: "border-emerald-300 dark:border-emerald-800",
    bar: "border-l-emerald-500",
    badge: "bg-emerald-100 text-emerald-700 dark:bg-emerald-900/60 dark:text-emerald-300",
    dot: "bg-emerald-500",
    pill: "bg-emerald-500/15 text-emerald-700 dark:text-emerald-300",
  },
  competitor: {
    kind: "competitor",
    label: "COMPETITOR",
    header: "bg-amber-600/90",
    card: "bg-amber-50 dark:bg-amber-950/40",
    border: "border-amber-300 dark:border-amber-800",
    bar: "border-l-amber-500",
    badge: "bg-amber-100 text-amber-700 dark:bg-amber-900/60 dark:text-amber-300",
    dot: "bg-amber-500",
    pill: "bg-amber-500/15 text-amber-700 dark:text-amber-300",
  },
  battle_card: {
    kind: "battle_card",
    label: "BATTLE CARD",
    header: "bg-purple-600/90",
    card: "bg-purple-50 dark:bg-purple-950/40",
    border: "border-purple-300 dark:border-purple-800",
    bar: "border-l-purple-500",
    badge: "bg-purple-100 text-purple-700 dark:bg-purple-900/60 dark:text-purple-300",
    dot: "bg-purple-500",
    pill: "bg-purple-500/15 text-purple-700 dark:text-purple-300",
  },
});

const text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
export const textList = (v: unknown): string[] => (Array.isArray(v) ? v.map(text).filter((s) => s !== "") : []);

function signal(signals: Signals | undefined, key: keyof Signals): Signal | undefined {
  const s = signals?.[key];
  return isJsonObject(s) && s.detected === true ? (s as Signal) : undefined;
}

export function hasDetectedSignal(signals?: Signals): boolean {
  return (["objection", "buy_signal", "competitor_mention", "battle_card"] as const).some((k) => signal(signals, k));
}

export function pickSignalStyle(signals?: Signals): SignalStyle | undefined {
  if (signal(signals, "battle_card")) return SIGNAL_STYLES.battle_card;
  if (signal(signals, "objection")) return SIGNAL_STYLES.objection;
  if (signal(signals, "buy_signal")) return SIGNAL_STYLES.buy_signal;
  if (signal(signals, "competitor_mention")) return SIGNAL_STYLES.competitor;
  return undefined;
}

export function getSignalHeadline(signals?: Signals): string {
  const o = signal(signals, "objection");
  if (o) return `Prospect raised a ${text(o.type)} objection`;
  const b = signal(signals, "buy_signal");
  if (b) return `Prospect showing ${text(b.type)} interest`;
  const c = signal(signals, "competitor_mention");
  if (c) return `Mentioned competitor: ${text(c.name)}`;
  const card = signal(signals, "battle_card");
  if (card) return `Battle strategy for competing against ${text(card.competitor)}`;
  return "";
}

export function getSignalLines(signals?: Signals): string[] {
  const lines: string[] = [];
  const o = signal(signals, "objection");
  if (o) lines.push(`Objection: ${text(o.type)}`);
  const b = signal(signals, "buy_signal");
  if (b) lines.push(`Buy Signal: ${text(b.type)}`);
  const c = signal(signals, "competitor_mention");
  if (c) lines.push(`Competitor: ${text(c.name)}`);
  const card = signal(signals, "battle_card");
  if (card) lines.push(`Battle Card: vs ${text(card.competitor)}`, `Key diff: ${text(card.key_differentiator)}`);
  return lines;
}

/** The badge text of the card: the detail of the first detected signal, "_" shown as spaces. */
export function getSignalDetail(signals?: Signals): string {
  const o = signal(signals, "objection");
  const b = signal(signals, "buy_signal");
  const c = signal(signals, "competitor_mention");
  const card = signal(signals, "battle_card");
  const detail = o ? o.type : b ? b.type : c ? c.name : card ? card.competitor : "";
  return text(detail).replace(/_/g, " ");
}

/**
 * The analysis in a model answer, fenced (any tag case) or bare: the whole answer is a JSON object
 * with `signals` or a non-empty `response`. Anything else is no analysis: prose, a list, null, and
 * prose that quotes an object (an example is not the model's signals).
 */
export function parseAnalysisJson(answer: string): Analysis | undefined {
  if (!answer) return undefined;
  const obj = readUnfencedJsonObject(answer);
  if (!obj) return undefined;
  const response = typeof obj.response === "string" ? obj.response : undefined;
  const signals = isJsonObject(obj.signals) ? (obj.signals as Signals) : undefined;
  if (!signals && !response) return undefined;
  return { response, signals };
}

/**
 * The answer as stored with the call: when the whole answer is a JSON object (fenced or bare),
 * its `response` text, empty when it has none (the object's JSON is no reply to keep); else the
 * text as streamed, so prose that quotes an object keeps its words.
 */
export function storedAnswer(answer: string): string {
  const obj = readUnfencedJsonObject(answer);
  if (!obj) return answer;
  return typeof obj.response === "string" ? obj.response : "";
}
