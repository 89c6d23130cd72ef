// What the live call shows: the call's flags, its conversation and its settings as read from the
// window's storage when the page starts.
import { makeConversationId } from "../../core/data/ids";
import { type VadConfig } from "../../core/host/commands";
import { readQuickActions, readSystemAudioContext, readVadConfig } from "../../core/settings/liveCall";
import type { SettingsStorage } from "../../core/settings/storage";
import type { Conversation } from "./services";

export const FALLBACK_SAMPLE_RATE = 44100;

export interface LiveCallState {
  capturing: boolean;
  isProcessing: boolean;
  isAIProcessing: boolean;
  lastTranscription: string;
  lastAIResponse: string;
  error: string;
  setupRequired: boolean;
  isPopoverOpen: boolean;
  /** Messages in ascending time; views show them newest first. */
  conversation: Conversation;
  vadConfig: VadConfig;
  isContinuousMode: boolean;
  isRecordingInContinuousMode: boolean;
  recordingProgress: number;
  quickActions: string[];
  useSystemPrompt: boolean;
  contextContent: string;
  /** The capture's sample rate, for the time labels of the settings. */
  sampleRate: number;
  /** PNG (base64) that goes with the next utterance's answer request. */
  attachedScreenshot: string | null;
  /** The answer view shows the call as a conversation; off, the latest answer alone ("AI Response"). */
  conversationMode: boolean;
}

export const emptyConversation = (): Conversation => ({ id: "", title: "", messages: [], createdAt: 0, updatedAt: 0 });
export const newCallConversation = (): Conversation => ({ ...emptyConversation(), id: makeConversationId("sysaudio") });

export function initialLiveCallState(storage: SettingsStorage): LiveCallState {
  const context = readSystemAudioContext(storage);
  return {
    capturing: false,
    isProcessing: false,
    isAIProcessing: false,
    lastTranscription: "",
    lastAIResponse: "",
    error: "",
    setupRequired: false,
    isPopoverOpen: false,
    conversation: emptyConversation(),
    vadConfig: readVadConfig(storage),
    isContinuousMode: false,
    isRecordingInContinuousMode: false,
    recordingProgress: 0,
    quickActions: readQuickActions(storage),
    useSystemPrompt: context.useSystemPrompt,
    contextContent: context.contextContent,
    sampleRate: FALLBACK_SAMPLE_RATE,
    attachedScreenshot: null,
    conversationMode: true,
  };
}
