import { buildContext } from "../../core/context/buildContext";
import { extractMemories } from "../../core/context/memoryExtraction";
import { getConversation, saveConversation } from "../../core/data/conversations";
import { claimConversation, maySave, onOwnershipChange, releaseConversation } from "../../core/data/ownership";
import { setModelEngine } from "../../core/context/engine";
import { fetchAIResponse, isHostedModeActive } from "../../core/engines/chat";
import { getResponseSettings } from "../../core/engines/compose";
import { readWholeJsonObject } from "../../core/engines/jsonAnswer";
import type { ChatServices } from "./services";

export const OVERLAY_CHAT_OWNER = "overlay-chat";

// Summaries and memory extraction ask the same chat engine as the questions.
setModelEngine((request) => fetchAIResponse(request));

export const defaultChatServices: ChatServices = {
  fetchAIResponse: (request) => fetchAIResponse(request as Parameters<typeof fetchAIResponse>[0]),
  isHostedModeActive,
  buildContext,
  getConversation,
  saveConversation,
  extractMemories,
  readWholeJsonObject,
  autoScroll: () => getResponseSettings().autoScroll,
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
