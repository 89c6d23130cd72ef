// What the call pages show of a conversation: the transcript entries, the day groups of the call
// list and the local date and time texts. Pure functions over the stored records.
import type { Message } from "../../core/data/conversations";

import { SELLER_QUESTION_MARKER, SELLER_TIP_MARKER, stripMarkers } from "../../core/data/sellerMarkers";

export { SELLER_QUESTION_MARKER, SELLER_TIP_MARKER, stripMarkers };
export const COMPANION_CONVERSATION_ID = "ai_employee";

// One case rule for finding and for stripping, so a line is either left out or shown whole.
const has = (content: string, marker: string) => content.toLowerCase().includes(marker.toLowerCase());

type Marked = Pick<Message, "role" | "content">;

/** The seller's own overlay question, or the coach's tip: neither is part of the call itself. */
export function isMarkedMessage(m: Marked): boolean {
  if (m.role === "user") return has(m.content, SELLER_QUESTION_MARKER);
  if (m.role === "assistant") return has(m.content, SELLER_TIP_MARKER);
  return false;
}

export function unmarkedMessages<M extends Marked>(messages: readonly M[]): M[] {
  return messages.filter((m) => !isMarkedMessage(m));
}

export type EntryKind = "prospect" | "seller-question" | "seller-tip" | "suggested-response";

export function getEntryKind(m: Marked): EntryKind {
  if (m.role === "user") return has(m.content, SELLER_QUESTION_MARKER) ? "seller-question" : "prospect";
  return has(m.content, SELLER_TIP_MARKER) ? "seller-tip" : "suggested-response";
}

export interface TranscriptEntry {
  id: string;
  kind: EntryKind;
  content: string;
  timestamp: number;
  /** Set on the first entry of each local day. */
  dayDivider?: string;
}

/** The entries shown, in the conversation's order, each day opened by a divider. */
export function buildTranscript(messages: readonly Message[]): TranscriptEntry[] {
  const out: TranscriptEntry[] = [];
  let lastDay: string | undefined;
  for (const m of unmarkedMessages(messages)) {
    const day = localDayKey(m.timestamp);
    const entry: TranscriptEntry = { id: m.id, kind: getEntryKind(m), content: stripMarkers(m.content), timestamp: m.timestamp };
    if (day !== lastDay) entry.dayDivider = formatDividerDate(m.timestamp);
    lastDay = day;
    out.push(entry);
  }
  return out;
}

export interface TranscriptCounts {
  entries: number;
  prospect: number;
  suggested: number;
}

export function transcriptCounts(messages: readonly Message[]): TranscriptCounts {
  const shown = unmarkedMessages(messages);
  return {
    entries: shown.length,
    prospect: shown.filter((m) => m.role === "user").length,
    suggested: shown.filter((m) => m.role === "assistant").length,
  };
}

// --- the call list ---

type Call = { id: string; title: string; updatedAt: number };

export interface DayGroup<C extends Call = Call> {
  key: string;
  heading: string;
  calls: C[];
}

/** Calls (the companion left out) by local day of their last change, newest day first; the list's order within a day. */
export function groupCallsByDay<C extends Call>(conversations: readonly C[]): DayGroup<C>[] {
  const groups = new Map<string, DayGroup<C> & { newest: number }>();
  for (const c of conversations) {
    if (c.id === COMPANION_CONVERSATION_ID) continue;
    const key = localDayKey(c.updatedAt);
    let g = groups.get(key);
    if (!g) {
      g = { key, heading: formatDayHeading(c.updatedAt), calls: [], newest: c.updatedAt };
      groups.set(key, g);
    }
    g.newest = Math.max(g.newest, c.updatedAt);
    g.calls.push(c);
  }
  return [...groups.values()].sort((a, b) => b.newest - a.newest).map(({ key, heading, calls }) => ({ key, heading, calls }));
}

/** Days with at least one call whose title holds the search (any case); such a day keeps all its calls. */
export function filterDayGroups<C extends Call>(groups: readonly DayGroup<C>[], search: string): DayGroup<C>[] {
  const q = search.toLowerCase();
  if (q === "") return [...groups];
  return groups.filter((g) => g.calls.some((c) => c.title.toLowerCase().includes(q)));
}

// --- local dates and times ---

export function localDayKey(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

// Formatters are costly to make and the lists format one time per row, so each is made once.
const DAY_HEADING = new Intl.DateTimeFormat("en-US", { weekday: "long", month: "long", day: "numeric", year: "numeric" });
const CARD_TIME = new Intl.DateTimeFormat("en-US", { hour: "2-digit", minute: "2-digit", hour12: true });
const DIVIDER_DAY = new Intl.DateTimeFormat("en-US", { weekday: "short", month: "short", day: "numeric" });
const ENTRY_TIME = new Intl.DateTimeFormat("en-US", { hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: true });

/** "Monday, December 14, 2026" */
export function formatDayHeading(ms: number): string {
  return DAY_HEADING.format(ms);
}

/** "09:05 PM" */
export function formatCardTime(ms: number): string {
  return CARD_TIME.format(ms);
}

/** "Mon, Dec 14" */
export function formatShortDay(ms: number): string {
  return DIVIDER_DAY.format(ms);
}

/** "Mon, Dec 14 · 2026" */
export function formatDividerDate(ms: number): string {
  return `${formatShortDay(ms)} · ${new Date(ms).getFullYear()}`;
}

/** "09:05:07 PM" */
export function formatEntryTime(ms: number): string {
  return ENTRY_TIME.format(ms);
}
