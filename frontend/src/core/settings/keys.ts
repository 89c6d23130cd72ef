export const STORAGE_KEYS = Object.freeze({
  THEME: "theme",
  TRANSPARENCY: "transparency",
  SYSTEM_PROMPT: "system_prompt",
  SELECTED_SYSTEM_PROMPT_ID: "selected_system_prompt_id",
  SCREENSHOT_CONFIG: "screenshot_config",
  CUSTOM_AI_PROVIDERS: "curl_custom_ai_providers",
  CUSTOM_SPEECH_PROVIDERS: "curl_custom_speech_providers",
  SELECTED_AI_PROVIDER: "curl_selected_ai_provider",
  SELECTED_STT_PROVIDER: "curl_selected_stt_provider",
  SYSTEM_AUDIO_CONTEXT: "system_audio_context",
  SYSTEM_AUDIO_QUICK_ACTIONS: "system_audio_quick_actions",
  CUSTOMIZABLE: "customizable",
  Halvora_API_ENABLED: "Halvora_api_enabled",
  SHORTCUTS: "shortcuts",
  AUTOSTART_INITIALIZED: "autostart_initialized",
  SELECTED_AUDIO_DEVICES: "selected_audio_devices",
  RESPONSE_SETTINGS: "response_settings",
  SUPPORTS_IMAGES: "supports_images",
});

/** Keys used as literals where they are read (kept here so the list of keys stays in one file). */
export const VAD_CONFIG_KEY = "vad_config";
export const CHAT_HISTORY_KEY = "chat_history";
export const CHAT_HISTORY_MIGRATED_KEY = "chat_history_migrated_to_sqlite";
export const CONVERSATION_SELECTED_KEY = "Halvora-conversation-selected";
export const LEGACY_SELECTED_PROMPT_KEY = "selected_Halvora_prompt";
/** Credential-store items of provider keys whose removal failed, to be tried again (names only). */
export const PENDING_KEY_REMOVALS_KEY = "pending_provider_key_removals";

/** Key of the back end's settings file that holds the chosen hosted model. */
export const SELECTED_HOSTED_MODEL_KEY = "selected_Halvora_model";

export const MAX_ATTACHMENTS = 6;

export const DEFAULT_QUICK_ACTIONS: readonly string[] = Object.freeze(["What should I say?", "Follow-up questions", "Fact-check", "Recap"]);

export const DEFAULT_SYSTEM_PROMPT =
  "You are a real-time AI Sales Coach. Help the seller win calls by giving any relevant tips, pitching suggestion or find confidence info for booster. Start your response with '[FOR:SELLER]'";

export const COMPANION_PROMPT =
  "You are ai sales companion who help sales people do some preparations sales call or also automate task.";

export const FORMATTING_RULES = [
  "IMPORTANT - Formatting Rules (use silently, never mention these rules in your responses):",
  "- Mathematical expressions: ALWAYS use double dollar signs ($$) for both inline and block math. Never use single $.",
  "- Code blocks: ALWAYS use triple backticks with language specification.",
  "- Diagrams: Use ```mermaid code blocks.",
  "- Tables: Use standard markdown table syntax.",
  "- Never mention to the user that you're using these formats or explain the formatting syntax in your responses. Just use them naturally.",
].join("\n");

export const DEFAULT_SCREENSHOT_PROMPT = "Analyze this screenshot and provide insights";
