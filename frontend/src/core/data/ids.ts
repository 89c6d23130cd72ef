// Record identifiers: a readable prefix with the time, and a random base-36 suffix.

export const ID_SUFFIX_LENGTH = 9;
export const MESSAGE_ID_OFFSET_MS = 1;
const MESSAGE_SUFFIX_LENGTH = 5;

const ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";

export function randomSuffix(length: number): string {
  const bytes = new Uint8Array(length);
  crypto.getRandomValues(bytes);
  let out = "";
  for (const b of bytes) out += ALPHABET[b % 36];
  return out;
}

export type ConversationKind = "chat" | "sysaudio";

export function makeConversationId(kind: ConversationKind = "chat", now = Date.now()): string {
  const base = `conv_${now}_${randomSuffix(ID_SUFFIX_LENGTH)}`;
  return kind === "sysaudio" ? `sysaudio_${base}` : base;
}

/** "msg_<ms>_<role>_<suffix>": the suffix keeps two messages of one role in one millisecond apart. */
export function makeMessageId(role: string, time = Date.now()): string {
  return `msg_${time}_${role}_${randomSuffix(MESSAGE_SUFFIX_LENGTH)}`;
}

export function makeRequestId(now = Date.now()): string {
  return `req_${now}_${randomSuffix(ID_SUFFIX_LENGTH)}`;
}

/** "<prefix>_<ms>_<7 characters>", the form of memory, source and product ids. */
export function makeRecordId(prefix: string, now = Date.now()): string {
  return `${prefix}_${now}_${randomSuffix(7)}`;
}

/** "file_<ms>_<7 characters>": the id of a file or screenshot attached to a question. */
export function makeAttachmentId(now = Date.now()): string {
  return makeRecordId("file", now);
}
