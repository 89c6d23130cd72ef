import { describe, expect, it, vi } from "vitest";
import { FORMATTING_RULES } from "../settings/keys";
import { MemoryStorageGroup } from "../settings/storage";
import {
  LIVE_CALL_PROMPT_TEMPLATES,
  RESPONSE_LANGUAGES,
  RESPONSE_LENGTHS,
  composeSystemPrompt,
  getPromptTemplate,
  getResponseSettings,
  setAutoScroll,
  setResponseLanguage,
  setResponseLength,
} from "./compose";

function storageWith(settings?: unknown) {
  const s = new MemoryStorageGroup(false).window();
  if (settings !== undefined) s.setItem("response_settings", typeof settings === "string" ? settings : JSON.stringify(settings));
  return s;
}

const AUTO = RESPONSE_LENGTHS[2].prompt;

describe("composeSystemPrompt", () => {
  it.each(RESPONSE_LENGTHS.flatMap((l) => RESPONSE_LANGUAGES.map((g) => [l.id, g.id, l.prompt, g.prompt] as const)))(
    "%s in %s",
    (length, language, lengthPrompt, languagePrompt) => {
      const s = storageWith({ responseLength: length, language, autoScroll: true });
      expect(composeSystemPrompt("Base prompt.", s)).toBe(`Base prompt. ${lengthPrompt} ${languagePrompt} ${FORMATTING_RULES}`);
    },
  );

  it.each([
    ["defaults", undefined, "B", `B ${AUTO} Respond in English. ${FORMATTING_RULES}`],
    ["empty base starts with the length sentence", undefined, "", `${AUTO} Respond in English. ${FORMATTING_RULES}`],
    ["unknown language adds nothing", { language: "klingon" }, "B", `B ${AUTO} ${FORMATTING_RULES}`],
    ["unknown length adds nothing", { responseLength: "huge" }, "B", `B Respond in English. ${FORMATTING_RULES}`],
    ["only autoScroll stored", { autoScroll: false }, "", `${AUTO} Respond in English. ${FORMATTING_RULES}`],
    ["unreadable record", "{oops", "B", `B ${AUTO} Respond in English. ${FORMATTING_RULES}`],
  ])("%s", (_name, stored, base, want) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(composeSystemPrompt(base, storageWith(stored))).toBe(want);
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

describe("response settings", () => {
  it("read member by member and are written whole by the setters", () => {
    const s = storageWith({ autoScroll: false });
    expect(getResponseSettings(s)).toEqual({ responseLength: "auto", language: "english", autoScroll: false });
    expect(setResponseLength("short", s)).toEqual({ responseLength: "short", language: "english", autoScroll: false });
    setResponseLanguage("german", s);
    expect(setAutoScroll(true, s)).toEqual({ responseLength: "short", language: "german", autoScroll: true });
    expect(JSON.parse(s.getItem("response_settings")!)).toEqual({ responseLength: "short", language: "german", autoScroll: true });
  });

  it("logs an unreadable record and gives the defaults", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(getResponseSettings(storageWith("]"))).toEqual({ responseLength: "auto", language: "english", autoScroll: true });
    expect(warn.mock.calls[0][0]).toBe("Failed to get response settings:");
    warn.mockRestore();
  });
});

describe("live-call prompt templates", () => {
  it("are eight, in order, found by id", () => {
    expect(LIVE_CALL_PROMPT_TEMPLATES.map((t) => t.id)).toEqual([
      "real_time_translator",
      "meeting_assistant",
      "interview_assistant",
      "technical_interview",
      "presentation_coach",
      "learning_assistant",
      "customer_call_helper",
      "general_assistant",
    ]);
    const t = getPromptTemplate("real_time_translator")!;
    expect(t.name).toBe("Real-time Translator");
    expect(t.prompt.split("\n")).toEqual([
      "You are a real-time translation assistant. Listen to system audio and provide instant, accurate translations. Be concise and quick.",
      "",
      "[ADD YOUR TRANSLATION SETTINGS HERE]",
      "- From language: ",
      "- To language: ",
      "- Context/Domain: (business, casual, technical, etc.)",
      "",
      "Provide immediate translations of what you hear. Keep responses short and clear for quick reading.",
    ]);
    expect(getPromptTemplate("nope")).toBeUndefined();
  });
});
