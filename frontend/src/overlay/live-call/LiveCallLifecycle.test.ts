// The live call past its utterances: quick actions, the answer panel, and the end of a call with
// its saves.
import { describe, expect, it, vi } from "vitest";
import { ascending, liveCallTests, roles, WAV } from "../../../tests/unit/liveCallRig";
import { SELLER_QUESTION_MARKER as SELLER_MARKER } from "../../core/data/sellerMarkers";
import { AUTOSAVE_DEBOUNCE_MS } from "./autosave";

const host = liveCallTests();
const harness = host.harness;

describe("quick actions", () => {
  it("are stored with the seller marker and never add the answered transcript again", async () => {
    const h = harness({ autoAnswer: ['{"response":"Ask about budget"}'] });
    await h.started();
    await h.utterance("We need a tool");
    await h.call.handleQuickActionClick("What should I say?");
    await h.call.handleQuickActionClick("Recap");
    expect(roles(h.call.getState().conversation)).toEqual([
      ["user", "We need a tool"],
      ["assistant", "Ask about budget"],
      ["user", "What should I say?" + SELLER_MARKER],
      ["assistant", "Ask about budget"],
      ["user", "Recap" + SELLER_MARKER],
      ["assistant", "Ask about budget"],
    ]);
    expect(h.requests[1]).toMatchObject({ userMessage: "What should I say?", imagesBase64: [] });
    expect(ascending(h.call.getState().conversation)).toBe(true);
  });

  it("are added once, removed, and kept in storage", () => {
    const h = harness();
    h.call.addQuickAction("Pricing?");
    h.call.addQuickAction("Pricing?");
    h.call.addQuickAction("  ");
    h.call.removeQuickAction("Recap");
    const expected = ["What should I say?", "Follow-up questions", "Fact-check", "Pricing?"];
    expect(h.call.getState().quickActions).toEqual(expected);
    expect(JSON.parse(h.storage.getItem("system_audio_quick_actions")!)).toEqual(expected);
  });
});

describe("the answer panel", () => {
  it("stays as the user left it until a state that opens it changes", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness();
    await h.started();
    h.call.setIsPopoverOpen(false);
    host.fake.emit("recording-progress", 40);
    await vi.waitFor(() => expect(h.call.getState().recordingProgress).toBe(40));
    expect(h.call.getState().isPopoverOpen).toBe(false);
    host.fake.emit("audio-encoding-error", "bad frame");
    await vi.waitFor(() => expect(h.call.getState().isPopoverOpen).toBe(true));
    // The closed panel let the window collapse; coming back, it grows it again.
    expect(h.resize.mock.calls).toEqual([[true], [true]]);
  });

  // The error card of a lost capture is closed by the click on Start Call (a click outside it), and
  // the window collapses with it; the call that click starts must grow the window again.
  it("a call started after a lost capture grows the window again for its panel", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness({ autoAnswer: ['{"response":"Ask about budget"}'] });
    await h.started();
    await h.utterance("Before the crash");
    host.fake.loseSoundServer();
    expect(h.call.getState()).toMatchObject({ capturing: false, isPopoverOpen: true });
    h.call.setIsPopoverOpen(false);
    const closedAt = h.resize.mock.calls.length;
    await h.call.startCapture();
    expect(h.call.getState()).toMatchObject({ capturing: true, isPopoverOpen: true, error: "" });
    expect(h.resize.mock.calls.slice(closedAt)).toEqual([[true]]);
    await h.utterance("After the restart");
    expect(h.call.getState()).toMatchObject({ isPopoverOpen: true, lastTranscription: "After the restart" });
    expect(h.resize.mock.calls.slice(closedAt)).toEqual([[true]]);
  });

  it("closes with the window when the page goes away mid-answer", async () => {
    const h = harness();
    void h.call.handleQuickActionClick("Recap");
    await vi.waitFor(() => expect(h.requests).toHaveLength(1));
    expect(h.call.getState()).toMatchObject({ isAIProcessing: true, isPopoverOpen: true });
    h.call.stop();
    expect(h.call.getState()).toMatchObject({ isAIProcessing: false, isPopoverOpen: false });
    expect(h.resize.mock.calls).toEqual([[true], [false]]);
  });
});

describe("the end of a call", () => {
  it("stop aborts the answer, stops the capture and keeps the conversation for the next call", async () => {
    const h = harness();
    await h.started();
    await h.utterance("One");
    h.gated[0].piece("a");
    h.gated[0].piece("b");
    await vi.waitFor(() => expect(h.call.getState().lastAIResponse).toBe("ab"));
    await h.call.stopCapture();
    expect(h.requests[0].signal?.aborted).toBe(true);
    const s = h.call.getState();
    expect(s).toMatchObject({ capturing: false, isPopoverOpen: false, lastTranscription: "", isAIProcessing: false });
    expect(host.fake.capturing).toBe(false);
    // The window grows once for the call and shrinks once at its end, not per streamed piece.
    expect(h.resize.mock.calls).toEqual([[true], [false]]);
    const id = s.conversation.id;
    await h.call.startCapture();
    expect(h.call.getState().conversation.id).toBe(id);
  });

  it("a refused stop keeps the call on without a spinner left from the aborted answer", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness();
    await h.started();
    await h.utterance("One");
    h.gated[0].piece("a");
    await vi.waitFor(() => expect(h.call.getState().lastAIResponse).toBe("a"));
    expect(h.call.getState().isAIProcessing).toBe(true);
    host.fake.on("stop_system_audio_capture", { error: "Failed to acquire task lock: poisoned" });
    await h.call.stopCapture();
    await vi.waitFor(() => expect(h.call.getState()).toMatchObject({
      capturing: true,
      isAIProcessing: false,
      isProcessing: false,
      error: "Failed to stop capture: Failed to acquire task lock: poisoned",
    }));
  });

  it("a lost sound server ends the call with the error shown and what was heard stored", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness({ autoAnswer: ["Sure."] });
    await h.started();
    await h.utterance("Before the crash");
    host.fake.loseSoundServer("connection lost");
    const s = h.call.getState();
    expect(s).toMatchObject({ capturing: false, error: "System audio capture failed: connection lost", isPopoverOpen: true });
    await h.call.flushSave();
    expect(roles(h.saved[h.saved.length - 1])).toEqual([["user", "Before the crash"], ["assistant", "Sure."]]);
    // Dropped as it comes: the call no longer captures.
    host.fake.emit("speech-detected", WAV);
    expect(h.transcripts).toHaveLength(1);
    expect(h.call.getState().isProcessing).toBe(false);
  });

  it("the program's end stores the last exchange at once and waits until it is written", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const h = harness({ autoAnswer: ['{"response": "Ask about their budget."}'] });
    // Every save waits until the test lets the writes through.
    const writes: (() => void)[] = [];
    const write = () => writes.splice(0).forEach((w) => w());
    h.services.saveConversation = (c) =>
      new Promise<void>((done) => {
        writes.push(() => {
          h.saved.push(structuredClone(c));
          done();
        });
      });
    await h.call.startCapture();
    host.fake.emit("speech-detected", WAV);
    await vi.advanceTimersByTimeAsync(0);
    h.transcripts[0]({ ok: true, text: "Too pricey" });
    await vi.advanceTimersByTimeAsync(0);
    // Quit well within the save's debounce.
    let ended = false;
    const end = host.fake.finishPageWork().then(() => (ended = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.length).toBeGreaterThan(0);
    expect(ended).toBe(false);
    while (!ended) {
      write();
      await vi.advanceTimersByTimeAsync(0);
    }
    await end;
    expect(roles(h.saved.at(-1)!)).toEqual([["user", "Too pricey"], ["assistant", "Ask about their budget."]]);
  });

  it("the program's end waits for an answer whose stream is still open, then stores it", async () => {
    const h = harness();
    await h.started();
    host.fake.emit("speech-detected", WAV);
    await vi.waitFor(() => expect(h.transcripts).toHaveLength(1));
    h.transcripts[0]({ ok: true, text: "Too pricey" });
    await vi.waitFor(() => expect(h.gated).toHaveLength(1));
    h.gated[0].piece('{"response": "Ask about their budget."}');
    await vi.waitFor(() => expect(h.call.getState().lastAIResponse).toContain("budget"));
    let ended = false;
    const end = host.fake.finishPageWork().then(() => (ended = true));
    // The words heard so far are stored at once, while the end still waits for the answer.
    await vi.waitFor(() => expect(roles(h.saved.at(-1)!)).toEqual([["user", "Too pricey"]]));
    expect(ended).toBe(false);
    h.gated[0].end();
    await end;
    expect(roles(h.saved.at(-1)!)).toEqual([["user", "Too pricey"], ["assistant", "Ask about their budget."]]);
  });

  it("saves one at a time and stores the latest state after a save in flight", async () => {
    const h = harness({ autoAnswer: ["A"] });
    let release!: () => void;
    const saves: string[][] = [];
    h.services.saveConversation = (c) => {
      saves.push(c.messages.map((m) => m.content));
      return new Promise<void>((r) => (release = r));
    };
    await h.started();
    // The utterance is stored as it comes; its answer's save waits for that one.
    await h.utterance("one");
    const first = h.call.flushSave();
    await h.utterance("two");
    void h.call.flushSave();
    expect(saves).toEqual([["one"]]);
    release();
    await vi.waitFor(() => expect(saves).toHaveLength(2));
    release();
    await first;
    await vi.waitFor(() => expect(saves.at(-1)).toEqual(["one", "A", "two", "A"]));
  });

  it("a new conversation right after a change still saves the old one, then lets it go", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const h = harness({ autoAnswer: ["A"] });
    await h.call.startCapture();
    host.fake.emit("speech-detected", WAV);
    await vi.advanceTimersByTimeAsync(0);
    h.transcripts[0]({ ok: true, text: "last words" });
    await vi.advanceTimersByTimeAsync(0);
    const old = h.call.getState().conversation.id;
    h.call.startNewConversation();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DEBOUNCE_MS * 2);
    expect(h.saved.map((c) => [c.id, roles(c)])).toEqual([
      [old, [["user", "last words"]]],
      [old, [["user", "last words"], ["assistant", "A"]]],
    ]);
    expect(h.services.releaseConversation).toHaveBeenCalledWith(old);
    expect(h.call.getState().conversation.id).not.toBe(old);
  });
});
