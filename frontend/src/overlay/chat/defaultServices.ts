import { buildContext } from "../../core/context/buildContext";
import { extractMemories } from "../../core/context/memoryExtraction";
import { getConversation, saveConversation } from "../../core/data/conversations";
import { claimConversation } from "../../core/data/ownership";
import { getResponseSettings } from "../../core/engines/compose";
import { readJsonObject } from "../../core/engines/jsonAnswer";
import type { ChatServices } from "./services";

export const OVERLAY_CHAT_OWNER = "overlay-chat";

export const defaultChatServices: ChatServices = {
  async *fetchAIResponse() {
    yield { type: "failure", message: "The chat engine is not available" };
  },
  isHostedModeActive: () => false,
  buildContext,
  getConversation,
  saveConversation,
  extractMemories,
  readJsonObject,
  autoScroll: () => getResponseSettings().autoScroll,
  claimConversation: (id) => claimConversation(id, OVERLAY_CHAT_OWNER),
};
