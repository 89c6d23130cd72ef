import { useEffect, useState } from "react";
import { useAppStore } from "../../core/app/AppProvider";
import { shortcutListeners, useShortcutEventBridge } from "../shortcuts/ShortcutEventBridge";
import { useStore } from "../../core/state/hooks";
import { useWindowResizer } from "../window/WindowResizer";
import { defaultLiveCallServices } from "./defaultServices";
import { LiveCallController } from "./LiveCallController";
import type { LiveCallState } from "./liveCallState";
import type { LiveCallServices } from "./services";

export interface LiveCall extends LiveCallState {
  controller: LiveCallController;
}

/** The page's live call with its listeners, keys and the system-audio shortcut. */
export function useLiveCall(services: LiveCallServices = defaultLiveCallServices): LiveCall {
  const settings = useAppStore();
  const resizer = useWindowResizer();
  const [controller] = useState(() => new LiveCallController(services, settings, { resizeWindow: (open) => resizer.resizeWindow(open) }));
  const state = useStore(controller);
  const bridge = useShortcutEventBridge(shortcutListeners);

  useEffect(() => {
    controller.start();
    bridge.registerSystemAudioCallback(controller.toggleCapture);
    window.addEventListener("keydown", controller.handleWindowKey);
    return () => {
      controller.stop();
      bridge.registerSystemAudioCallback(undefined);
      window.removeEventListener("keydown", controller.handleWindowKey);
    };
  }, [controller, bridge]);

  return { ...state, controller };
}
