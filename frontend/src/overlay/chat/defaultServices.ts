import { storedChatServices } from "../../core/chatServices";
import { claimConversation, maySave, onOwnershipChange, releaseConversation } from "../../core/data/ownership";
import { readWholeJsonObject } from "../../core/engines/jsonAnswer";
import type { OverlayChatServices } from "./services";

export const OVERLAY_CHAT_OWNER = "overlay-chat";

export const defaultChatServices: OverlayChatServices = {
  ...storedChatServices(),
  readWholeJsonObject,
  ownership: {
    claim: (id) => claimConversation(id, OVERLAY_CHAT_OWNER),
    maySave: (id) => maySave(id, OVERLAY_CHAT_OWNER),
    release: (id) => releaseConversation(id, OVERLAY_CHAT_OWNER),
    onTaken: (listener) =>
      onOwnershipChange((id, owner) => {
        if (owner !== undefined && owner !== OVERLAY_CHAT_OWNER) listener(id);
      }),
    onReleased: (listener) =>
      onOwnershipChange((id, owner) => {
        if (owner === undefined) listener(id);
      }),
  },
};
