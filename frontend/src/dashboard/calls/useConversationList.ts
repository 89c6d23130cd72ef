import { useEffect, useState, useSyncExternalStore } from "react";
import { ConversationListController, type ConversationListState } from "../../core/data/conversationList";

/** One list controller for the mounted view; `load` tells it to read the list on mount. */
export function useConversationList(load: boolean): [ConversationListState, ConversationListController] {
  const [list] = useState(() => new ConversationListController());
  const state = useSyncExternalStore(list.subscribe, () => list.state);
  useEffect(() => {
    if (load) void list.load();
    return () => list.dispose();
  }, [list, load]);
  return [state, list];
}
