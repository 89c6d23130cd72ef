import { describe, expect, it, vi } from "vitest";
import { handleLiveCallKey, type LiveCallKeyState } from "./liveCallKeys";

const manual: LiveCallKeyState = { isPopoverOpen: true, conversationMode: true, isContinuousMode: true, isProcessing: false, isAIProcessing: false, isRecordingInContinuousMode: false };

function press(key: string, state: Partial<LiveCallKeyState> = {}, init: KeyboardEventInit = {}, target?: HTMLElement) {
  const e = new KeyboardEvent("keydown", { key, cancelable: true, ...init });
  if (target) Object.defineProperty(e, "target", { value: target });
  const call = {
    getState: () => ({ ...manual, ...state }),
    scrollArea: { scrollBy: vi.fn() },
    setConversationMode: vi.fn(),
    manualStopAndSend: vi.fn(async () => {}),
    startContinuousRecording: vi.fn(async () => {}),
    ignoreContinuousRecording: vi.fn(async () => {}),
  };
  handleLiveCallKey(e, call);
  const done = [
    call.scrollArea.scrollBy.mock.calls.length ? `scroll ${(call.scrollArea.scrollBy.mock.calls[0][0] as ScrollToOptions).top}` : "",
    call.setConversationMode.mock.calls.length ? `mode ${call.setConversationMode.mock.calls[0][0]}` : "",
    call.manualStopAndSend.mock.calls.length ? "send" : "",
    call.startContinuousRecording.mock.calls.length ? "record" : "",
    call.ignoreContinuousRecording.mock.calls.length ? "ignore" : "",
  ].filter(Boolean);
  return { done, prevented: e.defaultPrevented };
}

describe("the live call's window keys", () => {
  it.each<[string, string, Partial<LiveCallKeyState>, KeyboardEventInit, string[]]>([
    ["arrow down scrolls", "ArrowDown", {}, {}, ["scroll 100"]],
    ["arrow up scrolls back", "ArrowUp", {}, {}, ["scroll -100"]],
    ["Ctrl+K switches the view", "k", {}, { ctrlKey: true }, ["mode false"]],
    ["Cmd+K switches it back", "K", { conversationMode: false }, { metaKey: true }, ["mode true"]],
    ["Enter starts a recording", "Enter", {}, {}, ["record"]],
    ["Enter sends the recording under way", "Enter", { isRecordingInContinuousMode: true }, {}, ["send"]],
    ["Shift+Enter does nothing", "Enter", {}, { shiftKey: true }, []],
    ["Escape drops the recording under way", "Escape", { isRecordingInContinuousMode: true }, {}, ["ignore"]],
    ["Escape without a recording does nothing", "Escape", {}, {}, []],
    ["Space starts a recording", " ", {}, {}, ["record"]],
    ["Space while recording does nothing", " ", { isRecordingInContinuousMode: true }, {}, []],
    ["a closed panel takes no keys", "ArrowDown", { isPopoverOpen: false }, {}, []],
    ["voice detection takes no recording keys", "Enter", { isContinuousMode: false }, {}, []],
    ["no recording keys while an answer comes", "Enter", { isAIProcessing: true }, {}, []],
    ["no recording keys while transcribing", " ", { isProcessing: true }, {}, []],
  ])("%s", (_name, key, state, init, done) => {
    const r = press(key, state, init);
    expect(r.done).toEqual(done);
    expect(r.prevented).toBe(done.length > 0);
  });

  it("leaves Space to a text field being typed in", () => {
    expect(press(" ", {}, {}, document.createElement("textarea")).done).toEqual([]);
    expect(press(" ", {}, {}, document.createElement("div")).done).toEqual(["record"]);
  });
});
