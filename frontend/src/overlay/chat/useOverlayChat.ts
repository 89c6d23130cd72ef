import { useEffect, useState } from "react";
import { useAppStore } from "../../core/app/AppProvider";
import { CONVERSATION_SELECTED_KEY } from "../../core/settings/keys";
import { shortcutListeners, useShortcutEventBridge } from "../shortcuts/ShortcutEventBridge";
import { useStore } from "../../core/state/hooks";
import { useWindowResizer } from "../window/WindowResizer";
import { defaultChatServices } from "./defaultServices";
import { OverlayChatController, isPopoverOpen, type OverlayChatState } from "./OverlayChatController";
import type { OverlayChatServices } from "./services";

export interface OverlayChat extends OverlayChatState {
  controller: OverlayChatController;
  isPopoverOpen: boolean;
}

/** The overlay chat's controller with its listeners, shortcut registrations and window-height rule. */
export function useOverlayChat(services: OverlayChatServices = defaultChatServices): OverlayChat {
  const settings = useAppStore();
  const [controller] = useState(() => new OverlayChatController(services, settings, settings.setScreenshotConfiguration));
  const state = useStore(controller);
  const resizer = useWindowResizer();
  const bridge = useShortcutEventBridge(shortcutListeners);
  const open = isPopoverOpen(state);

  useEffect(() => {
    controller.start();
    bridge.registerScreenshotCallback(controller.captureScreenshot);
    bridge.registerAudioCallback(controller.toggleMic);
    bridge.registerInputRef({ focus: () => controller.input?.focus() });
    const onStorage = (e: StorageEvent) => {
      if (e.key === CONVERSATION_SELECTED_KEY && e.newValue !== e.oldValue) void controller.openSelected(e.newValue);
    };
    window.addEventListener("storage", onStorage);
    window.addEventListener("keydown", controller.handleWindowKey);
    return () => {
      controller.stop();
      window.removeEventListener("storage", onStorage);
      window.removeEventListener("keydown", controller.handleWindowKey);
    };
  }, [controller, bridge]);

  const anyOpen = open || state.micOpen || state.messageHistoryOpen || state.isFilesPopoverOpen;
  useEffect(() => {
    void resizer.resizeWindow(anyOpen);
  }, [anyOpen, resizer]);

  useEffect(() => {
    controller.scrollToEnd();
  }, [controller, state.response]);

  return { ...state, controller, isPopoverOpen: open };
}
