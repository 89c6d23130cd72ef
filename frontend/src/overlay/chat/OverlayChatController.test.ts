import { describe, expect, it, vi } from "vitest";
import { appState, harness, pieces, withChatHost, type Harness } from "../../../tests/unit/overlayChatRig";
import { isPopoverOpen } from "./OverlayChatController";
import { SELLER_QUESTION_MARKER as SELLER_MARKER } from "../../core/data/sellerMarkers";

withChatHost();

describe("OverlayChatController questions", () => {
  it("streams an answer, stores the question with the seller marker and a title without it, and clears the input", async () => {
    const h = harness();
    h.answer(pieces("Hel", "lo ", "there"));
    h.chat.setInput("  How do I open?  ");
    await h.chat.submit();
    const s = h.chat.getState();
    expect(s.response).toBe("Hello there");
    expect(s.isLoading).toBe(false);
    expect(s.input).toBe("");
    expect(h.requests[0]).toMatchObject({ userMessage: "  How do I open?  ", systemPrompt: "ctx(Be helpful)", language: "en", imagesBase64: [] });
    // The question is stored as it goes out, under the conversation the answer then joins.
    expect(h.saved[0].messages.map((m) => [m.role, m.content])).toEqual([["user", `  How do I open?  ${SELLER_MARKER}`]]);
    const conv = h.saved.at(-1)!;
    expect(new Set(h.saved.map((c) => c.id))).toEqual(new Set([conv.id]));
    expect(conv.id).toMatch(/^conv_\d+_[0-9a-z]{9}$/);
    expect(conv.title).toBe("How do I open?");
    expect(conv.messages.map((m) => [m.role, m.content])).toEqual([
      ["user", `  How do I open?  ${SELLER_MARKER}`],
      ["assistant", "Hello there"],
    ]);
    const [u, a] = conv.messages;
    expect(a.timestamp).toBe(u.timestamp + 1);
    expect(u.id.startsWith(`msg_${u.timestamp}_user`) && a.id.startsWith(`msg_${a.timestamp}_assistant`)).toBe(true);
    expect(s.currentConversationId).toBe(conv.id);
  });

  it.each([
    ['{"response":"Short tip","signals":{"buying":true}}', "Short tip", { signals: { buying: true } }],
    ['```JSON\n{"response":"Fenced","stage":"demo"}\n```', "Fenced", { stage: "demo" }],
    ["42", "42", null],
    ["null", "null", null],
    ["[1, 2]", "[1, 2]", null],
    ['"quoted"', '"quoted"', null],
    ["Plain prose answer.", "Plain prose answer.", null],
    ['Here is the payload: ```json {"name":"Acme"}``` Send it.', 'Here is the payload: ```json {"name":"Acme"}``` Send it.', null],
    ['Reply with {"ok": true} when ready', 'Reply with {"ok": true} when ready', null],
  ])("answer %j is shown and stored as %j", async (answer, shown, analysis) => {
    const logs = [vi.spyOn(console, "error"), vi.spyOn(console, "warn"), vi.spyOn(console, "debug")];
    const h = harness();
    h.answer(pieces(answer));
    await h.chat.submit("q");
    expect(h.chat.getState().response).toBe(shown);
    expect(h.chat.getState().currentSalesAnalysis).toEqual(analysis);
    expect(h.saved.at(-1)!.messages[1].content).toBe(shown);
    expect(h.chat.getState().input).toBe("");
    for (const log of logs) expect(log).not.toHaveBeenCalled();
  });

  it("logs the sales reading only for an answer shaped as JSON that does not read, and keeps it as prose", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness();
    h.answer(pieces('{"response": "cut off'));
    await h.chat.submit("q");
    expect(h.chat.getState().response).toBe('{"response": "cut off');
    expect(h.saved.at(-1)!.messages[1].content).toBe('{"response": "cut off');
    expect(error).toHaveBeenCalledWith("Failed to parse sales response:", expect.any(Error));
  });

  it("a JSON answer without a response shows nothing and stores no answer", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness();
    h.answer(pieces('{"signals":{}}'));
    await h.chat.submit("q");
    expect(h.chat.getState().response).toBe("");
    expect(h.saved.map((c) => c.messages.map((m) => m.role))).toEqual([["user"]]);
    expect(error).toHaveBeenCalledWith("Cannot save conversation: missing message content");
  });

  it("a failure from the engine is shown as an error and never stored as the answer", async () => {
    const h = harness();
    h.answer([...pieces("partial "), { type: "failure", message: "API Error: 502 Bad Gateway" }]);
    await h.chat.submit("q");
    const s = h.chat.getState();
    expect(s.error).toBe("API Error: 502 Bad Gateway");
    expect(s.isLoading).toBe(false);
    expect(h.saved.map((c) => c.messages.map((m) => m.content))).toEqual([[`q${SELLER_MARKER}`]]);
    expect(h.services.extractMemories).not.toHaveBeenCalled();
  });

  it("while streaming, takes the answer once per frame; the end, a failure and a newer question do not wait for it", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation((n) => void (frames[n - 1] = () => {}));
    const h = harness();
    const gates: (() => void)[] = [];
    const wait = () => new Promise<void>((r) => gates.push(r));
    const runFrames = () => frames.splice(0).forEach((f) => f(0));
    h.answer(async function* (r) {
      if (r.userMessage === "fails") {
        yield { type: "piece", text: "part" };
        yield { type: "failure", message: "boom" };
        return;
      }
      for (const t of ["a", "b", "c"]) yield { type: "piece", text: t };
      await wait();
      yield { type: "piece", text: "d" };
      await wait();
      yield { type: "piece", text: "e" };
    });
    const asked = h.chat.submit("q");
    await vi.waitFor(() => expect(gates).toHaveLength(1));
    expect(h.chat.getState().response).toBe("");
    expect(frames).toHaveLength(1);
    runFrames();
    expect(h.chat.getState().response).toBe("abc");
    gates.shift()!();
    await vi.waitFor(() => expect(gates).toHaveLength(1));
    expect(h.chat.getState().response).toBe("abc");
    gates.shift()!();
    await asked;
    expect(h.chat.getState()).toMatchObject({ response: "abcde", isLoading: false });
    runFrames();
    expect(h.chat.getState().response).toBe("abcde");

    await h.chat.submit("fails");
    expect(h.chat.getState()).toMatchObject({ response: "part", error: "boom" });

    // A frame still pending for a stopped answer never writes over the newer one.
    const stale = h.chat.submit("q");
    await vi.waitFor(() => expect(gates).toHaveLength(1));
    h.answer(pieces("newer"));
    await h.chat.submit("q2");
    runFrames();
    expect(h.chat.getState().response).toBe("newer");
    gates.shift()!();
    await stale;
    runFrames();
    expect(h.chat.getState().response).toBe("newer");
  });

  it("a second question stops the first at once and its write puts the first out of the conversation", async () => {
    const h = harness();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    h.answer(async function* (r) {
      if (r.userMessage === "first") {
        yield { type: "piece", text: "first part" };
        await gate;
        yield { type: "piece", text: " more" };
      } else yield { type: "piece", text: "second answer" };
    });
    const first = h.chat.submit("first");
    await vi.waitFor(() => expect(h.chat.getState().response).toBe("first part"));
    await h.chat.submit("second");
    release();
    await first;
    expect(h.requests[0].signal?.aborted).toBe(true);
    expect(h.chat.getState().response).toBe("second answer");
    expect(h.saved.at(-1)!.messages.map((m) => m.content)).toEqual([`second${SELLER_MARKER}`, "second answer"]);
    expect(new Set(h.saved.map((c) => c.id)).size).toBe(1);
  });

  it("without a provider shows the message and keeps the text and the attachments", async () => {
    const h = harness(appState({ selectedAIProvider: { provider: "", variables: {} } }));
    await h.chat.handleScreenshotSubmit("IMG");
    await h.chat.submit("keep me");
    expect(h.chat.getState()).toMatchObject({ error: "Please select an AI provider in settings", input: "keep me" });
    expect(h.chat.getState().attachedFiles).toHaveLength(1);
    const bad = harness(appState({ selectedAIProvider: { provider: "gone", variables: {} } }));
    await bad.chat.submit("x");
    expect(bad.chat.getState().error).toBe("Invalid provider selected");
    expect(h.requests).toEqual([]);
  });

  it("a question of spaces does nothing; a later question continues the conversation in its language", async () => {
    const h = harness();
    await h.chat.submit("   ");
    expect(h.requests).toEqual([]);
    h.answer(pieces("one"));
    await h.chat.submit("a");
    const id = h.chat.getState().currentConversationId!;
    await h.services.saveConversation({ ...h.saved.at(-1)!, language: "de" });
    h.answer(pieces("two"));
    await h.chat.submit("b");
    expect(h.requests[1].language).toBe("de");
    expect(h.requests[1].history).toEqual([
      { role: "user", content: `a${SELLER_MARKER}` },
      { role: "assistant", content: "one" },
    ]);
    expect(h.saved.at(-1)!.id).toBe(id);
    expect(h.saved.at(-1)!.messages).toHaveLength(4);
  });

  describe("the answer panel opens as the question is sent", () => {
    // The view's answer panel: drawn when the test says so.
    /** A panel the test draws by hand; `asked` answers once the controller waits for it. */
    function panelOf(h: Harness) {
      let draw!: () => void;
      const drawn = new Promise<void>((r) => (draw = r));
      const whenDrawn = vi.fn(() => drawn);
      h.chat.answerPanel = { whenDrawn, putAway: () => false };
      const asked = () => vi.waitFor(() => expect(whenDrawn).toHaveBeenCalled());
      return Object.assign(draw, { asked });
    }

    it("the question goes out once the open panel is drawn, so its first piece lands in it", async () => {
      const h = harness();
      const draw = panelOf(h);
      h.answer(pieces("Hello"));
      const asked = h.chat.submit("q");
      expect(isPopoverOpen(h.chat.getState())).toBe(true);
      await draw.asked();
      expect(h.chat.getState()).toMatchObject({ isLoading: true, error: null, response: "" });
      expect(h.requests).toEqual([]);
      draw();
      await asked;
      expect(h.requests).toHaveLength(1);
      expect(h.chat.getState()).toMatchObject({ response: "Hello", isLoading: false });
    });

    it.each([
      ["cancelled", (h: Harness) => h.chat.cancel(), []],
      ["asked again", (h: Harness) => void h.chat.submit("second"), ["second"]],
    ])("a question %s while its panel opens never goes out", async (_case, meanwhile, sent) => {
      const h = harness();
      const draw = panelOf(h);
      h.answer(async function* (r) {
        yield { type: "piece", text: `answer to ${r.userMessage}` };
      });
      const first = h.chat.submit("first");
      await draw.asked();
      meanwhile(h);
      draw();
      await first;
      await vi.waitFor(() => {
        expect(h.saved.filter((c) => c.messages.length === 2)).toHaveLength(sent.length);
        expect(h.chat.getState().isLoading).toBe(false);
      });
      expect(h.requests.map((r) => r.userMessage)).toEqual(sent);
      // Only a question that went out was stored, its own first.
      expect(h.saved.map((c) => c.messages.map((m) => m.content))).toEqual(sent.flatMap((q) => [[`${q}${SELLER_MARKER}`], [`${q}${SELLER_MARKER}`, `answer to ${q}`]]));
      expect(h.chat.getState().response).toBe(sent.length ? "answer to second" : "");
    });

    it("an automatic screenshot waits for the panel too; a question that cannot go out shows its error without waiting", async () => {
      const h = harness(appState({ screenshotConfiguration: { enabled: true, mode: "auto", autoPrompt: "Analyze this" } }));
      const draw = panelOf(h);
      h.answer(pieces("A chart"));
      const shot = h.chat.captureScreenshot();
      await draw.asked();
      expect(isPopoverOpen(h.chat.getState())).toBe(true);
      expect(h.requests).toEqual([]);
      draw();
      await shot;
      expect(h.requests.map((r) => r.userMessage)).toEqual(["Analyze this"]);

      const none = harness(appState({ selectedAIProvider: { provider: "", variables: {} } }));
      none.chat.answerPanel = { whenDrawn: () => new Promise(() => {}), putAway: () => false };
      await none.chat.submit("q");
      expect(none.chat.getState()).toMatchObject({ isLoading: false, error: "Please select an AI provider in settings", input: "q" });
    });
  });

  // The checks come before the panel is cleared for the new answer: a refused question adds its
  // message to the answer on show (the panel opened for it meanwhile).
  it.each([
    ["a question", (h: Harness) => h.chat.submit("again")],
    ["an automatic screenshot", (h: Harness) => h.chat.handleScreenshotSubmit("IMG", "Analyze")],
  ])("%s refused by the provider check keeps the answer on show beside its error", async (_case, ask) => {
    const app = appState();
    const h = harness(app);
    h.answer(pieces("First answer"));
    await h.chat.submit("first");
    for (const [selection, message] of [
      [{ provider: "", variables: {} }, "Please select an AI provider in settings"],
      [{ provider: "gone", variables: {} }, "Invalid provider selected"],
    ] as const) {
      app.selectedAIProvider = selection;
      await ask(h);
      expect(h.chat.getState()).toMatchObject({ response: "First answer", error: message, isLoading: false });
    }
    expect(h.requests).toHaveLength(1);
  });

  it("a refused save shows its message", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness();
    h.services.saveConversation = () => Promise.reject(new Error("disk full"));
    h.answer(pieces("ok"));
    await h.chat.submit("q");
    expect(h.chat.getState().error).toBe("Failed to save conversation. Please try again.");
  });
});

describe("OverlayChatController attachments and panel", () => {
  it("takes the first six images of a picker choice and empties the picker", async () => {
    const h = harness();
    const files = Array.from({ length: 10 }, (_, i) => new File([`img${i}`], `p${i}.png`, { type: i === 0 ? "text/plain" : "image/png" }));
    const target = { files: files as unknown as FileList, value: "C:\\fake" };
    await h.chat.handleFileSelect({ target });
    expect(target.value).toBe("");
    expect(h.chat.getState().attachedFiles.map((f) => f.name)).toEqual(["p1.png", "p2.png", "p3.png", "p4.png", "p5.png", "p6.png"]);
    expect(h.chat.getState().attachedFiles[0].base64).toBe(btoa("img1"));
  });

  it("the window keys act only while the answer panel is on show, not while a call puts it away", async () => {
    const h = harness();
    h.answer(pieces("x"));
    await h.chat.submit("q");
    let putAway = true;
    h.chat.answerPanel = { whenDrawn: () => Promise.resolve(), putAway: () => putAway };
    const scrollBy = vi.fn();
    h.chat.scrollArea = { scrollTo: () => {}, scrollBy, scrollHeight: 0 };
    const press = (key: string, ctrlKey = false) => {
      const e = new KeyboardEvent("keydown", { key, ctrlKey, cancelable: true });
      h.chat.handleWindowKey(e);
      return e.defaultPrevented;
    };
    expect([press("k", true), press("ArrowDown")]).toEqual([false, false]);
    expect(h.chat.getState().keepEngaged).toBe(false);
    expect(scrollBy).not.toHaveBeenCalled();
    putAway = false;
    expect([press("k", true), press("ArrowDown")]).toEqual([true, true]);
    expect(h.chat.getState().keepEngaged).toBe(true);
    expect(scrollBy).toHaveBeenCalledTimes(1);
  });

  it("reset keeps an engaged panel and otherwise clears it but keeps the conversation", async () => {
    const h = harness();
    h.answer(pieces("x"));
    await h.chat.submit("q");
    h.chat.setKeepEngaged(true);
    h.chat.reset();
    expect(h.chat.getState().response).toBe("x");
    h.chat.setKeepEngaged(false);
    h.chat.reset();
    expect(h.chat.getState()).toMatchObject({ response: "", error: null, input: "" });
    expect(h.chat.getState().currentConversationId).not.toBeNull();
  });

  it("opens a conversation chosen in the dashboard and ignores bad values", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness();
    await h.services.saveConversation({ id: "conv_1_a", title: "t", messages: [{ id: "m", role: "user", content: "hi", timestamp: 1 }], createdAt: 1, updatedAt: 1 });
    await h.chat.openSelected("not json");
    expect(error).toHaveBeenCalledWith("Failed to parse conversation selection:", expect.any(SyntaxError));
    await h.chat.openSelected(JSON.stringify({ id: "missing", timestamp: 2 }));
    expect(h.chat.getState().currentConversationId).toBeNull();
    await h.chat.openSelected(JSON.stringify({ id: "conv_1_a", timestamp: 3 }));
    expect(h.chat.getState().currentConversationId).toBe("conv_1_a");
    expect(h.chat.getState().conversationHistory).toHaveLength(1);
  });

  it("a conversation opened from the dashboard keeps an answer kept on show, and clears one that is not", async () => {
    for (const kept of [true, false]) {
      const h = harness();
      await h.services.saveConversation({ id: "conv_1_a", title: "t", messages: [{ id: "m", role: "user", content: "hi", timestamp: 1 }], createdAt: 1, updatedAt: 1 });
      h.answer(pieces("Start with ", "their goals."));
      await h.chat.submit("q");
      h.chat.setKeepEngaged(kept);
      await h.chat.openSelected(JSON.stringify({ id: "conv_1_a", timestamp: 3 }));
      expect(h.chat.getState()).toMatchObject({ currentConversationId: "conv_1_a", response: kept ? "Start with their goals." : "", keepEngaged: kept });
    }
  });

  it("keeps what the user typed while the dashboard's choice was on its way", async () => {
    const h = harness();
    await h.services.saveConversation({ id: "conv_1_a", title: "t", messages: [{ id: "m", role: "user", content: "hi", timestamp: 1 }], createdAt: 1, updatedAt: 1 });
    h.chat.setInput("what did they");
    await h.chat.openSelected(JSON.stringify({ id: "conv_1_a", timestamp: 3 }));
    expect(h.chat.getState()).toMatchObject({ currentConversationId: "conv_1_a", input: "what did they" });
  });
});
