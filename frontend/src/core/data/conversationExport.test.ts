import { describe, expect, it } from "vitest";
import { conversationFileName, conversationToMarkdown } from "./conversationExport";
import type { Conversation, Message } from "./conversations";
import { makeMessageId } from "./ids";

const msg = (t: number, role: Message["role"] = "user", content = `m${t}`): Message => ({ id: makeMessageId(role, t), role, content, timestamp: t });
const conv = (id: string, messages: Message[], extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: `T ${id}`,
  messages,
  createdAt: 50,
  updatedAt: 60,
  ...extra,
});

describe("export", () => {
  it("writes Markdown and a short file name", () => {
    const c = conv("k", [msg(1, "user", "Hi"), msg(2, "assistant", "Hello")], { title: "Call with ACME Inc." });
    expect(conversationToMarkdown(c, (ms) => `t${ms}`)).toBe(
      "# Call with ACME Inc.\n\n**Created:** t50\n**Updated:** t60\n**Messages:** 2\n\n---\n\n## USER: Hi\n\n## ASSISTANT: Hello\n",
    );
    expect(conversationFileName("Call with ACME Inc.")).toBe("call_with_acme_i.md");
  });

  it.each([
    ["an emoji outside the BMP is one character", "Win \u{1F389} deal", "win___deal.md"],
    ["letters with accents are one character each", "Café Zürich", "caf__z_rich.md"],
    ["the cut counts characters, not halves", "\u{1F600}".repeat(20), "_".repeat(16) + ".md"],
  ])("file name: %s", (_name, title, name) => {
    expect(conversationFileName(title)).toBe(name);
  });
});
