import { describe, expect, it } from "vitest";
import { LIVE_CALL_PROMPT_TEMPLATES } from "./templates";

describe("live-call prompt templates", () => {
  it("are eight, in order", () => {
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
    const [t] = LIVE_CALL_PROMPT_TEMPLATES;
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
  });
});
