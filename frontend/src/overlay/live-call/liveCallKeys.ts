// The window-wide keys of the live call while its panel is open: arrows scroll, Ctrl/Cmd+K
// switches the view, and in manual mode Enter, Escape and Space drive the recording.
import { scrollOnArrow } from "../window/panelHelpers";

export interface LiveCallKeyState {
  isPopoverOpen: boolean;
  conversationMode: boolean;
  isContinuousMode: boolean;
  isProcessing: boolean;
  isAIProcessing: boolean;
  isRecordingInContinuousMode: boolean;
}

export interface LiveCallKeyTarget {
  getState(): LiveCallKeyState;
  scrollArea: { scrollBy(options: ScrollToOptions): void } | null;
  setConversationMode(on: boolean): void;
  manualStopAndSend(): Promise<void>;
  startContinuousRecording(): Promise<void>;
  ignoreContinuousRecording(): Promise<void>;
}

export function handleLiveCallKey(e: KeyboardEvent, call: LiveCallKeyTarget): void {
  const s = call.getState();
  if (!s.isPopoverOpen) return;
  if (scrollOnArrow(e, call.scrollArea)) return;
  if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") {
    e.preventDefault();
    call.setConversationMode(!s.conversationMode);
    return;
  }
  if (!s.isContinuousMode || s.isProcessing || s.isAIProcessing) return;
  const target = e.target as HTMLElement | null;
  const typing = !!target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable);
  if (e.key === "Enter" && !e.shiftKey && !e.metaKey && !e.ctrlKey) {
    e.preventDefault();
    void (s.isRecordingInContinuousMode ? call.manualStopAndSend() : call.startContinuousRecording());
  } else if (e.key === "Escape" && s.isRecordingInContinuousMode) {
    e.preventDefault();
    void call.ignoreContinuousRecording();
  } else if (e.key === " " && !e.metaKey && !e.ctrlKey && !s.isRecordingInContinuousMode && !typing) {
    e.preventDefault();
    void call.startContinuousRecording();
  }
}
