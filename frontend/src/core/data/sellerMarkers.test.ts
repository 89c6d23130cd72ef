// Titles, list rows and exports never show the seller's markers, also for titles stored with one.
import { describe, expect, it } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { getConversation, listConversationSummaries, makeTitle, saveConversation } from "./conversations";
import { conversationFileName, conversationToMarkdown } from "./conversationExport";
import { shownTitle } from "./sellerMarkers";

describe("titles without markers", () => {
  it.each([
    ["What are your plans and prices?[FROM:SELLER]", "What are your plans and prices?"],
    ["  spaced question  [FROM:SELLER]", "spaced question"],
    ["[for:seller] a tip", "a tip"],
    ["Call with ACME", "Call with ACME"],
  ])("makeTitle(%j) is %j", (text, want) => {
    expect(makeTitle(text)).toBe(want);
  });

  it.each([
    ["Call with ACME", "Call with ACME"],
    ["  padded  ", "padded"],
    ["   ", "   "], // nothing left: the title as stored
    ["[FROM:SELLER]", "[FROM:SELLER]"],
    ["Pricing [from:seller] ", "Pricing"],
    ["[draft] plan ", "[draft] plan"],
  ])("shownTitle(%j) is %j", (title, want) => {
    expect(shownTitle(title)).toBe(want);
  });

  it("reads a title stored with a marker without it, in the row, the list and the export", async () => {
    installSqlHost();
    const t = 1_700_000_000_000;
    await saveConversation({
      id: "conv_1",
      title: "What are your plans and prices?[FROM:SELLER]",
      messages: [
        { id: `msg_${t}_user`, role: "user", content: "What are your plans and prices?[FROM:SELLER]", timestamp: t },
        { id: `msg_${t + 1}_assistant`, role: "assistant", content: "[FOR:SELLER] Start with the team plan.", timestamp: t + 1 },
      ],
      createdAt: t,
      updatedAt: t + 1,
    });
    const want = "What are your plans and prices?";
    const [summary] = (await listConversationSummaries()).filter((c) => c.id === "conv_1");
    const read = (await getConversation("conv_1"))!;
    expect([summary.title, read.title]).toEqual([want, want]);
    const md = conversationToMarkdown(read, () => "t");
    expect(md).not.toMatch(/SELLER/);
    expect(md).toContain(`# ${want}\n`);
    expect(md).toContain("## USER: What are your plans and prices?\n\n## ASSISTANT: Start with the team plan.\n");
    expect(conversationFileName("Prices?[FROM:SELLER]")).toBe("prices_.md");
  });
});
