import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useAppStore } from "../../core/app/AppProvider";
import { shortcutListeners, useShortcutEventBridge } from "../shortcuts/ShortcutEventBridge";
import { conversationSelections } from "../window/ConversationSelections";
import { useWindowResizer } from "../window/WindowResizer";
import { defaultChatServices } from "./defaultServices";
import { OverlayChatController, isPopoverOpen, type OverlayChatState } from "./OverlayChatController";
import type { OverlayChatServices } from "./services";

/** No `response`: the answer view reads it from the controller, so a growing answer redraws only that view. */
export interface OverlayChat extends Omit<OverlayChatState, "response"> {
  controller: OverlayChatController;
  isPopoverOpen: boolean;
}

/** Whether `b` differs from `a` only by a longer or shorter answer that is still (not) empty. */
function onlyAnswerChanged(a: OverlayChatState, b: OverlayChatState): boolean {
  if ((a.response === "") !== (b.response === "")) return false;
  for (const k of Object.keys(b) as (keyof OverlayChatState)[]) if (k !== "response" && !Object.is(a[k], b[k])) return false;
  return true;
}

/**
 * The chat's state as the bar's controls see it: an answer that grows changes nothing for them, so a
 * streamed answer redraws only the view that shows it (which reads `response` itself), not the bar.
 */
function useBarState(controller: OverlayChatController): OverlayChatState {
  const shown = useRef<OverlayChatState | null>(null);
  const read = useCallback(() => {
    const s = controller.getState();
    const prev = shown.current;
    if (prev && onlyAnswerChanged(prev, s)) return prev;
    shown.current = s;
    return s;
  }, [controller]);
  return useSyncExternalStore(controller.subscribe, read, read);
}

/** The overlay chat's controller with its listeners, shortcut registrations and window-height rule. */
export function useOverlayChat(services: OverlayChatServices = defaultChatServices): OverlayChat {
  const settings = useAppStore();
  const [controller] = useState(() => new OverlayChatController(services, settings, settings.setScreenshotConfiguration));
  const state = useBarState(controller);
  const resizer = useWindowResizer();
  const bridge = useShortcutEventBridge(shortcutListeners);
  const open = isPopoverOpen(state);

  useEffect(() => {
    controller.start();
    bridge.registerScreenshotCallback(controller.captureScreenshot);
    bridge.registerAudioCallback(controller.toggleMic);
    bridge.registerInputRef({ focus: () => controller.input?.focus() });
    const offSelections = conversationSelections().subscribe("overlay-chat", (value) => void controller.openSelected(value));
    window.addEventListener("keydown", controller.handleWindowKey);
    return () => {
      controller.stop();
      offSelections();
      window.removeEventListener("keydown", controller.handleWindowKey);
    };
  }, [controller, bridge]);

  const anyOpen = open || state.micOpen || state.messageHistoryOpen || state.isFilesPopoverOpen;
  useEffect(() => {
    void resizer.resizeWindow(anyOpen);
  }, [anyOpen, resizer]);

  return { ...state, controller, isPopoverOpen: open };
}
