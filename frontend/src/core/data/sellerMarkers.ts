// The tags that the overlay adds to stored messages: the seller's own question and the coach's
// tip. They steer the transcript and the analytics; no title, list row or export shows them.

export const SELLER_QUESTION_MARKER = "[FROM:SELLER]";
export const SELLER_TIP_MARKER = "[FOR:SELLER]";

const MARKERS = /\[FROM:SELLER\]|\[FOR:SELLER\]/gi;

/** The text without its markers, trimmed. */
export function stripMarkers(content: string): string {
  return content.replace(MARKERS, "").trim();
}

/** A conversation title as shown: without markers (titles stored by older versions carry one). */
export function shownTitle(title: string): string {
  // Every marker starts with "[": most titles need only the trim (the list reads thousands).
  if (!title.includes("[")) return title.trim() || title;
  return stripMarkers(title) || title;
}
