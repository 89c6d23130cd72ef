import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LiveCallPanel, previousMessages, type LiveCallPanelProps } from "./LiveCallAnswerView";

vi.mock("../../core/views/LazyMarkdown", () => ({
  preloadMarkdown: () => {},
  LazyMarkdownRenderer: ({ content }: { content: string }) => {
    if (content.includes("BOOM")) throw new Error("renderer failed");
    return <span>{content}</span>;
  },
}));

const at = (id: string, role: "user" | "assistant", content: string, timestamp: number) => ({ id, role, content, timestamp });

function panel(patch: Partial<LiveCallPanelProps>) {
  const props: LiveCallPanelProps = {
    lastTranscription: "Too pricey",
    lastAIResponse: "",
    isAIProcessing: false,
    conversation: { id: "c", title: "t", messages: [], createdAt: 0, updatedAt: 0 },
    conversationMode: true,
    setConversationMode: () => {},
    ...patch,
  };
  return render(<LiveCallPanel {...props} />).container;
}

afterEach(cleanup);

describe("LiveCallPanel", () => {
  it("shows the raw text while streaming and the parsed reply with its card once done", () => {
    const answer = '```JSON\n{"response":"Ask about budget","signals":{"objection":{"detected":true,"type":"price"}}}\n```';
    let c = panel({ lastAIResponse: answer.slice(0, 20), isAIProcessing: true });
    expect(c.querySelector("[data-ai-response]")!.getAttribute("data-signal")).toBe("");
    cleanup();
    c = panel({ lastAIResponse: answer });
    expect(c.querySelector("[data-ai-response]")!.getAttribute("data-signal")).toBe("objection");
    expect(c.querySelector("[data-ai-response-text]")!.textContent).toBe("Ask about budget");
    expect(c.querySelector("[data-signal-headline]")!.textContent).toBe("Prospect raised a price objection");
  });

  it("odd signal members from the model render as text, and a failing renderer leaves the raw answer", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const odd = JSON.stringify({ response: "Fine", signals: { battle_card: { detected: true, competitor: { x: 1 }, our_strengths: "fast", their_weaknesses: [null, 2] } } });
    let c = panel({ lastAIResponse: odd });
    expect(c.querySelector("[data-battle-card]")!.textContent).toContain("✗ 2");
    cleanup();
    c = panel({ lastAIResponse: '{"response":"BOOM"}' });
    expect(c.textContent).toBe('{"response":"BOOM"}');
  });

  it("lists the older messages newest first, without the current pair", () => {
    const messages = [at("1", "user", "first", 1), at("2", "assistant", '{"response":"r1","signals":{"buy_signal":{"detected":true,"type":"timeline"}}}', 2), at("3", "user", "second", 3), at("4", "assistant", "r2", 4)];
    let c = panel({ lastAIResponse: "r2", conversation: { id: "c", title: "t", messages, createdAt: 0, updatedAt: 4 } });
    const entries = [...c.querySelectorAll("[data-previous-entry]")].map((e) => e.textContent);
    expect(entries).toEqual(["BUY SIGNAL Buy Signal: timelineAIr1", "Prospectfirst"]);
    cleanup();
    c = panel({ lastAIResponse: "r2", conversation: { id: "c", title: "t", messages: messages.slice(2), createdAt: 0, updatedAt: 4 } });
    expect(c.querySelector("[data-previous]")).toBeNull();
  });

  it("keeps the previous answer listed while the next one streams", () => {
    const messages = [at("1", "user", "first", 1), at("2", "assistant", "r1", 2), at("3", "user", "second", 3)];
    const c = panel({ lastTranscription: "second", lastAIResponse: "Ask", isAIProcessing: true, conversation: { id: "c", title: "t", messages, createdAt: 0, updatedAt: 3 } });
    const entries = [...c.querySelectorAll("[data-previous-entry]")].map((e) => e.textContent);
    expect(entries).toEqual(["AIr1", "Prospectfirst"]);
  });
});

describe("previousMessages", () => {
  it.each([
    ["nothing yet", [], []],
    ["one pair", ["u1", "a1"], []],
    ["a question without its answer yet", ["u1", "a1", "u2"], ["a1", "u1"]],
    ["two pairs", ["u1", "a1", "u2", "a2"], ["a1", "u1"]],
    ["an answer before any question", ["a0", "u1", "a1"], ["a0"]],
  ])("%s", (_name, ids, want) => {
    const messages = ids.map((id, i) => at(id, id.startsWith("u") ? "user" : "assistant", id, i));
    expect(previousMessages(messages).map((m) => m.id)).toEqual(want);
  });
});
