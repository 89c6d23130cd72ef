import { describe, expect, it, vi } from "vitest";
import { FORMATTING_RULES } from "../settings/keys";
import { MemoryStorageGroup } from "../settings/storage";
import { readResponseSettings } from "../settings/readers";
import { RESPONSE_LANGUAGES, RESPONSE_LENGTHS, composeSystemPrompt } from "./compose";

function storageWith(settings?: unknown) {
  const s = new MemoryStorageGroup(false).window();
  if (settings !== undefined) s.setItem("response_settings", typeof settings === "string" ? settings : JSON.stringify(settings));
  return s;
}

// The expected texts are written out here, not taken from the tables under test, so a changed
// sentence in a table fails these cases.
const RULES = [
  "IMPORTANT - Formatting Rules (use silently, never mention these rules in your responses):",
  "- Mathematical expressions: ALWAYS use double dollar signs ($$) for both inline and block math. Never use single $.",
  "- Code blocks: ALWAYS use triple backticks with language specification.",
  "- Diagrams: Use ```mermaid code blocks.",
  "- Tables: Use standard markdown table syntax.",
  "- Never mention to the user that you're using these formats or explain the formatting syntax in your responses. Just use them naturally.",
].join("\n");
const SHORT =
  "IMPORTANT: You must keep your response extremely brief and concise. Limit your answer to 2-4 sentences maximum. Provide only the most essential information. Do not include explanations, examples, or additional context unless explicitly requested. Get straight to the point. This is a strict requirement.";
const MEDIUM =
  "IMPORTANT: Provide responses with moderate length - not too brief, not too lengthy. Keep your answer to 1-2 paragraphs (approximately 4-8 sentences). Include key explanations and relevant details, but avoid being overly verbose or adding unnecessary elaboration. Stay focused and well-organized. This is a strict requirement.";
const AUTO =
  "IMPORTANT: Carefully assess the complexity and scope of the question, then adjust your response length accordingly. For simple questions, be brief (2-4 sentences). For moderate questions, provide balanced detail (1-2 paragraphs). For complex questions, give comprehensive answers with appropriate depth. Always match the response length to what the question actually requires - no more, no less.";

describe("composeSystemPrompt", () => {
  it.each([
    ["short in English", { responseLength: "short", language: "english" }, "Base prompt.", `Base prompt. ${SHORT} Respond in English. ${RULES}`],
    ["medium in Chinese", { responseLength: "medium", language: "chinese" }, "Base prompt.", `Base prompt. ${MEDIUM} Respond in Simplified Chinese (简体中文). ${RULES}`],
    ["auto in Filipino", { responseLength: "auto", language: "filipino" }, "Base prompt.", `Base prompt. ${AUTO} Respond in Filipino (Tagalog). ${RULES}`],
    ["short in Norwegian", { responseLength: "short", language: "norwegian" }, "Base prompt.", `Base prompt. ${SHORT} Respond in Norwegian (Norsk). ${RULES}`],
    ["defaults", undefined, "B", `B ${AUTO} Respond in English. ${RULES}`],
    ["empty base starts with the length sentence", undefined, "", `${AUTO} Respond in English. ${RULES}`],
    ["unknown language adds nothing", { language: "klingon" }, "B", `B ${AUTO} ${RULES}`],
    ["unknown length adds nothing", { responseLength: "huge" }, "B", `B Respond in English. ${RULES}`],
    ["only autoScroll stored", { autoScroll: false }, "", `${AUTO} Respond in English. ${RULES}`],
    ["unreadable record", "{oops", "B", `B ${AUTO} Respond in English. ${RULES}`],
  ])("%s", (_name, stored, base, want) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(composeSystemPrompt(base, readResponseSettings(storageWith(stored)))).toBe(want);
    warn.mockRestore();
  });

  it("keeps the formatting rules' six lines and the tables' order", () => {
    expect(FORMATTING_RULES.split("\n")).toHaveLength(6);
    expect(RESPONSE_LENGTHS.map((l) => l.id)).toEqual(["short", "medium", "auto"]);
    expect(RESPONSE_LANGUAGES).toHaveLength(29);
    expect(RESPONSE_LANGUAGES.find((l) => l.id === "chinese")?.prompt).toBe("Respond in Simplified Chinese (简体中文).");
    expect(RESPONSE_LANGUAGES.find((l) => l.id === "filipino")?.prompt).toBe("Respond in Filipino (Tagalog).");
  });
});

describe("the conversation's language line", () => {
  it.each([
    ["leads the base prompt, upper-cased", "B", "de", `YOU MUST RESPOND IN DE LANGUAGE. B ${AUTO} Respond in English. ${RULES}`],
    ["stands alone before an empty base", "", "en", `YOU MUST RESPOND IN EN LANGUAGE.  ${AUTO} Respond in English. ${RULES}`],
    ["is absent without a language", "B", undefined, `B ${AUTO} Respond in English. ${RULES}`],
  ])("%s", (_name, base, language, want) => {
    expect(composeSystemPrompt(base, readResponseSettings(storageWith()), language)).toBe(want);
  });
});
