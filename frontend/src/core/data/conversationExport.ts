// A conversation as a Markdown file: the text and the name the call list downloads it under.
import type { Conversation } from "./conversations";
import { shownTitle, stripMarkers } from "./sellerMarkers";

const ROLE_LABEL: Record<string, string> = { user: "USER", assistant: "ASSISTANT", system: "SYSTEM" };

export function conversationToMarkdown(c: Conversation, formatTime: (ms: number) => string = (ms) => new Date(ms).toLocaleString()): string {
  const lines = [
    `# ${shownTitle(c.title)}`,
    "",
    `**Created:** ${formatTime(c.createdAt)}`,
    `**Updated:** ${formatTime(c.updatedAt)}`,
    `**Messages:** ${c.messages.length}`,
    "",
    "---",
    "",
  ];
  c.messages.forEach((m, i) => {
    if (i > 0) lines.push("");
    lines.push(`## ${ROLE_LABEL[m.role] ?? m.role.toUpperCase()}: ${stripMarkers(m.content)}`);
  });
  return lines.map((l) => `${l}\n`).join("");
}

/** One "_" per character that is not an ASCII letter or digit (by code point: an emoji is one character). */
export function conversationFileName(title: string): string {
  return `${shownTitle(title).replace(/[^A-Za-z0-9]/gu, "_").toLowerCase().slice(0, 16)}.md`;
}
