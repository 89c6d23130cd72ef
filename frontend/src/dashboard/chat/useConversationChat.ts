import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../core/app/AppProvider";
import type { Conversation } from "../../core/data/conversations";
import { useController } from "../../core/state/hooks";
import { ConversationChatController } from "./ConversationChatController";
import { defaultDashboardChatServices, type DashboardChatServices } from "./services";

/** The page's copy of one stored conversation with the chat controller that answers on it. */
export function useConversationChat(conversationId: string, services: DashboardChatServices = defaultDashboardChatServices) {
  const settings = useAppStore();
  const [record, setRecordState] = useState<Conversation | undefined>(undefined);
  const latest = useRef<Conversation | undefined>(undefined);
  const [state, controller] = useController(
    () =>
      new ConversationChatController(
        conversationId,
        {
          get: () => latest.current,
          set: (c) => {
            latest.current = c;
            setRecordState(c);
          },
        },
        services,
        settings,
      ),
  );

  useEffect(() => {
    let live = true;
    services.getConversation(conversationId).then(
      (c) => {
        // A request already under way keeps its own copy.
        if (!live || !c || latest.current) return;
        latest.current = c;
        setRecordState(c);
      },
      (e) => console.error("Failed to load conversation:", e),
    );
    return () => {
      live = false;
    };
  }, [conversationId, services]);

  const transcribe = (audio: Blob) => services.transcribe(audio, controller.sttProviderRecord(), settings.getState().selectedSttProvider);
  return { record, state, controller, transcribe };
}
