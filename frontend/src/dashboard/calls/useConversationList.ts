import { useEffect, useState } from "react";
import { useStore } from "../../core/state/hooks";
import { browserStorage } from "../../core/settings/storage";
import { ConversationListController, type ConversationListState } from "./ConversationListController";
import { takeFirstListRead } from "./firstListRead";

/**
 * One list controller for the mounted view; `load` tells it to read the list on mount, taking
 * the read the window started early when there is one.
 */
export function useConversationList(load: boolean): [ConversationListState, ConversationListController] {
  const [list] = useState(() => new ConversationListController(browserStorage, load ? takeFirstListRead() : undefined));
  const state = useStore(list);
  useEffect(() => {
    if (load) void list.load();
    return () => list.stop();
  }, [list, load]);
  return [state, list];
}
