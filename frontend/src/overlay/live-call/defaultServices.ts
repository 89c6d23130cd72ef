import { buildContext } from "../../core/context/buildContext";
import { extractMemories } from "../../core/context/memoryExtraction";
import { getConversation, saveConversation } from "../../core/data/conversations";
import { claimConversation, releaseConversation, takeConversation } from "../../core/data/ownership";
import { fetchAIResponse, isHostedModeActive } from "../../core/engines/chat";
import { transcribeAudio } from "../../core/engines/stt";
import "../chat/defaultServices";
import type { LiveCallServices } from "./services";

export const LIVE_CALL_OWNER = "live-call";

export const defaultLiveCallServices: LiveCallServices = {
  transcribeAudio,
  fetchAIResponse,
  isHostedModeActive,
  buildContext,
  extractMemories,
  getConversation,
  saveConversation,
  claimConversation: (id) => claimConversation(id, LIVE_CALL_OWNER),
  releaseConversation: (id) => releaseConversation(id, LIVE_CALL_OWNER),
  takeConversation: (id) => void takeConversation(id, LIVE_CALL_OWNER),
};
