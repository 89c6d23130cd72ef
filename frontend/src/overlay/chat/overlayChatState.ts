// What the overlay's chat shows, its failure texts, and how an answer is read for showing and storing.
import { CHAT_MESSAGES } from "../../core/engines/exchange";
import { looksLikeJsonObject } from "../../core/engines/jsonAnswer";
import { MAX_ATTACHMENTS } from "../../core/settings/keys";
import type { AttachedFile, Message } from "./services";

export const MESSAGES = Object.freeze({
  ...CHAT_MESSAGES,
  captureFailed: "Failed to capture screenshot. Please try again.",
  tooManyFiles: `You can only upload ${MAX_ATTACHMENTS} files`,
  screenshotGeneric: "An error occurred processing screenshot",
});
// What the panel shows from the moment a question is sent until its answer comes.
export const ASKING = Object.freeze({ isLoading: true, error: null, response: "" });

export interface OverlayChatState {
  input: string;
  response: string;
  isLoading: boolean;
  error: string | null;
  attachedFiles: AttachedFile[];
  currentConversationId: string | null;
  conversationHistory: Message[];
  currentSalesAnalysis: Record<string, unknown> | null;
  messageHistoryOpen: boolean;
  isFilesPopoverOpen: boolean;
  isScreenshotLoading: boolean;
  keepEngaged: boolean;
  micOpen: boolean;
  enableVAD: boolean;
}

export const initialOverlayChatState = (): OverlayChatState => ({
  input: "",
  response: "",
  isLoading: false,
  error: null,
  attachedFiles: [],
  currentConversationId: null,
  conversationHistory: [],
  currentSalesAnalysis: null,
  messageHistoryOpen: false,
  isFilesPopoverOpen: false,
  isScreenshotLoading: false,
  keepEngaged: false,
  micOpen: false,
  enableVAD: false,
});

export const isPopoverOpen = (s: OverlayChatState) => s.isLoading || s.response !== "" || s.error !== null || s.keepEngaged;

/**
 * The answer as shown and stored: the `response` of an answer that is wholly one JSON object, else
 * the prose as streamed. Only an answer shaped as JSON that does not read is worth a log line.
 */
export function readAnswer(answer: string, readWholeJsonObject: (t: string) => Record<string, unknown> | null): { text: string; analysis: Record<string, unknown> | null } {
  const obj = readWholeJsonObject(answer);
  if (!obj) {
    if (looksLikeJsonObject(answer)) console.error("Failed to parse sales response:", new Error("not a JSON object"));
    return { text: answer, analysis: null };
  }
  const { response, ...rest } = obj;
  return { text: typeof response === "string" ? response : "", analysis: rest };
}
