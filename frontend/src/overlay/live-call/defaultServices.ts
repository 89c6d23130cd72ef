import { storedChatServices } from "../../core/chatServices";
import { claimConversation, releaseConversation, takeConversation } from "../../core/data/ownership";
import { transcribeAudio } from "../../core/engines/stt";
import type { LiveCallServices } from "./services";

export const LIVE_CALL_OWNER = "live-call";

export const defaultLiveCallServices: LiveCallServices = {
  ...storedChatServices(),
  transcribeAudio,
  claimConversation: (id) => claimConversation(id, LIVE_CALL_OWNER),
  releaseConversation: (id) => releaseConversation(id, LIVE_CALL_OWNER),
  takeConversation: (id) => void takeConversation(id, LIVE_CALL_OWNER),
};
