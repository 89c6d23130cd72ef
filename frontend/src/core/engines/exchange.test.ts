import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { chatRig, type ChatRigOptions } from "../../../tests/unit/chatRig";
import type { ChatItem } from "./chat";
import { CHAT_MESSAGES, ChatExchange, type ExchangeRequest, type Turn } from "./exchange";

const provider = { id: "p1", curl: "curl http://x", responseContentPath: "a", streaming: true };
const providers = { allAiProviders: [provider], selectedAIProvider: { provider: "p1", variables: {} } };
const piece = (text: string): ChatItem => ({ type: "piece", text });
const failure = (message: string): ChatItem => ({ type: "failure", message });

/** What a scripted answer does between its items: the test's hand on the exchange. */
type Step = ChatItem | "cancel" | "supersede";

let frames: FrameRequestCallback[];
beforeEach(() => {
  frames = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation((n) => void (frames[n - 1] = () => {}));
});
afterEach(() => vi.restoreAllMocks());

function rig(options: { hosted?: boolean; build?: ChatRigOptions["build"] } = {}) {
  const chat = chatRig({ ...options, responseSettings: { responseLength: "short" } });
  let script: Step[] = [];
  let turn!: Turn;
  chat.answer(() => {
    const steps = script;
    return (async function* () {
      for (const step of steps) {
        if (step === "cancel") exchange.cancel();
        else if (step === "supersede") exchange.begin();
        else yield step;
      }
    })();
  });
  const { services, requests, built } = chat;
  const exchange = new ChatExchange(services);
  const shown: string[] = [];
  const started = vi.fn();
  const ask = async (steps: Step[], request: Partial<ExchangeRequest> = {}) => {
    script = steps;
    turn = exchange.begin();
    const outcome = await exchange.ask(turn, { userMessage: "q", history: [], baseSystemPrompt: "base", providers, texts: CHAT_MESSAGES, ...request }, { started, answer: (t) => shown.push(t) });
    // A frame left pending by a stopped answer must show nothing when it comes.
    frames.splice(0).forEach((f) => f(0));
    return outcome;
  };
  return { exchange, services, requests, built, shown, started, ask, turn: () => turn };
}

describe("one exchange against scripted answers", () => {
  it.each<[string, Step[], { type: string; text?: string; message?: string }, string[]]>([
    ["pieces", [piece("Hel"), piece("lo")], { type: "answered", text: "Hello" }, ["Hello"]],
    ["no pieces", [], { type: "answered", text: "" }, []],
    ["a failure item after pieces", [piece("part"), failure("API Error: 502")], { type: "failed", message: "API Error: 502" }, ["part"]],
    ["a failure item without a message", [failure("")], { type: "failed", message: CHAT_MESSAGES.generic }, []],
    ["an abort mid-stream", [piece("a"), "cancel", piece("b")], { type: "stale" }, []],
    ["a newer request mid-stream", [piece("a"), "supersede", piece("b"), failure("late")], { type: "stale" }, []],
    ["a newer request after the last piece", [piece("a"), "supersede"], { type: "stale" }, []],
  ])("%s", async (_name, steps, outcome, shown) => {
    const r = rig();
    expect(await r.ask(steps)).toMatchObject(outcome);
    expect(r.shown).toEqual(shown);
    expect(r.started).toHaveBeenCalledOnce();
    expect(r.requests).toHaveLength(1);
  });

  it.each<[string, { hosted?: boolean; selected?: string; build?: () => Promise<never> }, string]>([
    ["no provider selected", { selected: "" }, CHAT_MESSAGES.noProvider],
    ["a provider that is gone", { selected: "gone" }, CHAT_MESSAGES.invalidProvider],
    ["a failing context builder", { build: () => Promise.reject(new Error("no products table")) }, "no products table"],
    ["a builder rejecting with the host's text", { build: () => Promise.reject("database is locked") }, "database is locked"],
    ["a builder rejecting with nothing readable", { build: () => Promise.reject({ code: 5 }) }, CHAT_MESSAGES.generic],
  ])("%s fails before anything goes out", async (_name, o, message) => {
    const r = rig({ hosted: o.hosted, build: o.build });
    const selection = { provider: o.selected ?? "p1", variables: {} };
    expect(await r.ask([piece("x")], { providers: { ...providers, selectedAIProvider: selection } })).toEqual({ type: "failed", message });
    expect(r.requests).toEqual([]);
    expect(r.started).not.toHaveBeenCalled();
  });

  it("a request superseded while its context is built sends nothing", async () => {
    let release!: () => void;
    const r = rig({ build: (input) => new Promise((res) => (release = () => res({ systemPrompt: "s", history: input.conversationMessages }))) });
    const first = r.ask([piece("old")]);
    await vi.waitFor(() => expect(release).toBeDefined());
    r.exchange.begin();
    release();
    expect(await first).toEqual({ type: "stale" });
    expect(r.requests).toEqual([]);
  });

  it("sends the built prompt and history with the language, the settings, the images and the abort handle", async () => {
    const r = rig();
    const history = [{ role: "user", content: "earlier" }];
    await r.ask([piece("ok")], { userMessage: "as typed", contextInput: "as typed[FROM:SELLER]", history, language: "de", productId: "prod1", images: () => ["IMG"] });
    expect(r.built[0]).toMatchObject({ userInput: "as typed[FROM:SELLER]", conversationMessages: history, baseSystemPrompt: "base", provider, sessionProductId: "prod1" });
    expect(r.requests[0]).toMatchObject({ provider, systemPrompt: "ctx(base)", history, userMessage: "as typed", language: "de", imagesBase64: ["IMG"], hosted: false });
    expect(r.requests[0].responseSettings.responseLength).toBe("short");
    expect(r.requests[0].signal).toBe(r.turn().signal);
  });

  it("without context sends the base prompt and history as they are; hosted mode sends no provider", async () => {
    const r = rig({ hosted: true });
    const history = [{ role: "assistant", content: "before" }];
    await r.ask([piece("ok")], { withContext: false, history, providers: { ...providers, selectedAIProvider: { provider: "", variables: {} } } });
    expect(r.built).toEqual([]);
    expect(r.requests[0]).toMatchObject({ provider: undefined, systemPrompt: "base", history, hosted: true });
  });

  it("keeps the summary of an answered turn for the next one, and forgets it for another conversation", async () => {
    let n = 0;
    const r = rig({ build: async (input) => ({ systemPrompt: "s", history: input.conversationMessages, newSummaryText: `sum${++n}`, newSummaryUpToIndex: n }) });
    await r.ask([failure("boom")]);
    await r.ask([piece("a")]);
    await r.ask([piece("b")]);
    r.exchange.forgetSummary();
    await r.ask([piece("c")]);
    expect(r.built.map((b) => [b.cachedSummary, b.cachedSummaryUpToIndex])).toEqual([
      [undefined, undefined],
      [undefined, undefined],
      ["sum2", 2],
      [undefined, undefined],
    ]);
  });

  it("remembers an answered turn with its provider, under the conversation id or temp", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const r = rig();
    const outcome = await r.ask([piece("answer")]);
    if (outcome.type !== "answered") throw new Error(outcome.type);
    const turns = [{ role: "user", content: "q" }, { role: "assistant", content: "answer" }];
    outcome.remember(turns, "");
    expect(r.services.extractMemories).toHaveBeenCalledWith(turns, "temp", provider, providers.selectedAIProvider);
    vi.mocked(r.services.extractMemories).mockRejectedValueOnce(new Error("disk"));
    outcome.remember(turns, "conv_1");
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("Memory extraction failed:", expect.any(Error)));
  });
});
