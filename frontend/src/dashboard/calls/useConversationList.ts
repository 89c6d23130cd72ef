import { useEffect, useState } from "react";
import { useStore } from "../../core/state/hooks";
import { ConversationListController, type ConversationListState } from "./ConversationListController";

/** One list controller for the mounted view; `load` tells it to read the list on mount. */
export function useConversationList(load: boolean): [ConversationListState, ConversationListController] {
  const [list] = useState(() => new ConversationListController());
  const state = useStore(list);
  useEffect(() => {
    if (load) void list.load();
    return () => list.stop();
  }, [list, load]);
  return [state, list];
}
