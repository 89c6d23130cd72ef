// What the live call shows when a step fails.
export const MESSAGES = Object.freeze({
  noSpeechProvider: "No speech provider selected.",
  speechProviderMissing: "Speech provider config not found.",
  transcriptionTimeout: "Speech transcription timed out (30s)",
  transcriptionFailed: "Failed to transcribe audio",
  emptyTranscription: "Received empty transcription",
  speechFailed: "Failed to process speech",
  speechListener: "Failed to setup speech listener",
  noAiProvider: "No AI provider selected.",
  aiProviderMissing: "AI provider config not found.",
  aiFailed: "Failed to get AI response",
  saveRefused: "The call could not be saved: its conversation is open in another view",
});
