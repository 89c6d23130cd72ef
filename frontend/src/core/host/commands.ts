// Typed wrappers of the application's own commands and events, so pages never spell a command
// name or an argument key by hand. Plugin commands live in plugins.ts.
import type { Platform } from "../platform";
import { checked, readDevices, readHeldShot, readModels, readRate, readVadAnswer } from "./answers";
import { invoke, listen, listenEffect, type HostEvent, type Unlisten } from "./bridge";
import type { AudioDevice, HeldShot, Model, VadConfig } from "./records";

export type { AudioDevice, HeldShot, Model, VadConfig } from "./records";

// --- records that cross the bridge ---

export interface HalvoraPrompt {
  title: string;
  prompt: string;
  modelId: string;
  modelName: string;
}

export interface HalvoraPromptsResponse {
  prompts: HalvoraPrompt[];
  total: number;
  last_updated: string | null;
}

export interface SystemPromptResponse {
  prompt_name: string;
  system_prompt: string;
}

export interface TranscriptionResult {
  success: boolean;
  transcription: string | null;
  error: string | null;
}

/** The settings file as `secure_storage_get` answers it. */
export interface SecureStorage {
  selected_Halvora_model: string | null;
}
export type SecureStorageKey = keyof SecureStorage;
export interface StorageItem {
  key: SecureStorageKey;
  value: string;
}

export interface ShortcutAction {
  id: string;
  name: string;
  description: string;
  defaultKey: Partial<Record<Platform, string>>;
}
export interface ShortcutBinding {
  action: string;
  key: string;
  enabled: boolean;
}
export interface ShortcutsConfig {
  bindings: Record<string, ShortcutBinding>;
  /** Kept by the page with the bindings; the back end ignores them. */
  customActions: ShortcutAction[];
}

export const DEFAULT_VAD_CONFIG: Readonly<VadConfig> = Object.freeze({
  enabled: true,
  hop_size: 1024,
  sensitivity_rms: 0.012,
  peak_threshold: 0.035,
  silence_chunks: 45,
  min_speech_chunks: 7,
  pre_speech_chunks: 12,
  noise_gate_threshold: 0.003,
  max_recording_duration_secs: 180,
});

/** A selected area in the monitor's physical pixels. */
export interface SelectionCoords {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type MoveDirection = "up" | "down" | "left" | "right";

export interface ChatStreamArgs {
  userMessage: string;
  /** null or absent: no system message. */
  systemPrompt?: string | null;
  /** One base64 image, or a list of them (one image part each). */
  imageBase64?: string | string[] | null;
  /** JSON text of the earlier messages, oldest first. */
  history?: string | null;
}

// Optional arguments go out only when given, so the back end reads them as absent.
function defined(args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(args)) if (v !== undefined) out[k] = v;
  return out;
}

// --- hosted service ---
export const hosted = {
  /** Streams through `chat_stream_chunk` / `chat_stream_complete` to the calling window; settles with the whole answer. */
  chatStreamResponse: (args: ChatStreamArgs) =>
    invoke<string | null>("chat_stream_response", defined({ ...args })),
  /** Ends the calling window's running hosted stream; its command then settles with a cancellation. */
  cancelChatStream: () => invoke<null>("cancel_chat_stream"),
  transcribeAudio: (audioBase64: string) => invoke<TranscriptionResult>("transcribe_audio", { audioBase64 }),
  fetchModels: (): Promise<Model[]> => checked("fetch_models", invoke("fetch_models"), readModels),
  fetchPrompts: () => invoke<HalvoraPromptsResponse>("fetch_prompts"),
  createSystemPrompt: (userPrompt: string) => invoke<SystemPromptResponse>("create_system_prompt", { userPrompt }),
  getActivity: () => invoke<unknown>("get_activity"),
};

// --- settings file ---
export const secureStorage = {
  get: () => invoke<SecureStorage>("secure_storage_get"),
  save: (items: StorageItem[]) => invoke<null>("secure_storage_save", { items }),
  remove: (keys: SecureStorageKey[]) => invoke<null>("secure_storage_remove", { keys }),
};

// --- screen capture ---
export const capture = {
  startScreenCapture: () => invoke<null>("start_screen_capture"),
  /** Answers the PNG in base64; the same text arrives as "captured-selection". */
  captureSelectedArea: (coords: SelectionCoords, monitorIndex: number) =>
    invoke<string>("capture_selected_area", { coords, monitorIndex }),
  /** Ends the selection on every monitor; `reason` says why, such as "User cancelled". */
  closeOverlayWindow: (reason: string) => invoke<null>("close_overlay_window", { reason }),
  /** PNG (base64) of the monitor under the calling window. */
  captureToBase64: () => invoke<string>("capture_to_base64"),
  /** The same picture kept by the back end; `size` is the length its base64 would have. */
  captureToHeld: (): Promise<HeldShot> => checked("capture_to_held", invoke("capture_to_held"), readHeldShot),
  releaseHeldImage: (id: string) => invoke<null>("release_held_image", { id }),
};

// --- system audio ---
export const audio = {
  getInputDevices: async (): Promise<AudioDevice[]> => readDevices(await invoke("get_input_devices")),
  getOutputDevices: async (): Promise<AudioDevice[]> => readDevices(await invoke("get_output_devices")),
  getAudioSampleRate: (): Promise<number> => checked("get_audio_sample_rate", invoke("get_audio_sample_rate"), readRate),
  checkSystemAudioAccess: () => invoke<boolean>("check_system_audio_access"),
  requestSystemAudioAccess: () => invoke<null>("request_system_audio_access"),
  startSystemAudioCapture: (options: { vadConfig?: VadConfig | null; deviceId?: string | null } = {}) =>
    invoke<null>("start_system_audio_capture", defined({ vadConfig: options.vadConfig, deviceId: options.deviceId })),
  stopSystemAudioCapture: () => invoke<null>("stop_system_audio_capture"),
  manualStopContinuous: () => invoke<null>("manual_stop_continuous"),
  getCaptureStatus: () => invoke<boolean>("get_capture_status"),
  getVadConfig: (): Promise<VadConfig> => checked("get_vad_config", invoke("get_vad_config"), readVadAnswer),
  updateVadConfig: (config: VadConfig) => invoke<null>("update_vad_config", { config }),
};

// --- global shortcuts ---
export const shortcuts = {
  /** The back end reads the bindings only; a whole stored configuration may be passed as it is. */
  update: (config: Pick<ShortcutsConfig, "bindings">) => invoke<null>("update_shortcuts", { config }),
  validateKey: (key: string) => invoke<boolean>("validate_shortcut_key", { key }),
  /** Shortcut text → action id. */
  registered: () => invoke<Record<string, string>>("get_registered_shortcuts"),
  anyRegistered: () => invoke<boolean>("check_shortcuts_registered"),
};

// --- windows ---
export const windows = {
  openOverlay: () => invoke<null>("open_overlay"),
  openDashboard: () => invoke<null>("open_dashboard"),
  toggleDashboard: () => invoke<null>("toggle_dashboard"),
  moveWindow: (direction: MoveDirection, step: number) => invoke<null>("move_window", { direction, step }),
  /** Logical pixels; the calling window becomes 600 × height. */
  setWindowHeight: (height: number) => invoke<null>("set_window_height", { height: Math.max(0, Math.round(height)) }),
  /** The calling window takes clicks and keys, or lets them through to the windows below it. */
  setWindowInput: (enabled: boolean) => invoke<null>("set_window_input", { enabled }),
  setAlwaysOnTop: (enabled: boolean) => invoke<null>("set_always_on_top", { enabled }),
  /** Starts the bar's page, hidden, unless it has started. */
  preloadOverlay: () => invoke<null>("preload_overlay"),
  /** The calling page's input has the focus: the keys held for it until now are handed over. */
  pageTakesKeys: () => invoke<null>("page_takes_keys"),
  setAppIconVisibility: (visible: boolean) => invoke<null>("set_app_icon_visibility", { visible }),
};

// --- application ---
export const app = {
  exit: () => invoke<null>("exit_app"),
  version: () => invoke<string>("get_app_version"),
};

// --- events the back end sends to the pages ---
export interface HostEventPayloads {
  chat_stream_chunk: string;
  chat_stream_complete: string;
  "captured-selection": string;
  "capture-closed": null;
  "speech-start": null;
  "speech-detected": string;
  "speech-discarded": string;
  "audio-encoding-error": string;
  "continuous-recording-start": number;
  "recording-progress": number;
  "continuous-recording-stopped": null;
  "capture-started": number;
  "capture-stopped": null;
  "manual-stop-continuous": null;
  /** The capture ended on its own because the sound server went away. */
  "audio-capture-error": { message: string };
  "trigger-screenshot": Record<string, never>;
  "focus-text-input": Record<string, never>;
  "toggle-system-audio": Record<string, never>;
  "start-audio-recording": Record<string, never>;
  "toggle-window-visibility": boolean;
  "custom-shortcut-triggered": { action: string };
  "shortcut-registration-error": [string, string, string][];
  "handle-app-icon-on-hide": unknown;
  "handle-app-icon-on-show": unknown;
  /** A download the page started could not be saved. */
  "download-failed": { message?: string } | null;
}
export type HostEventName = keyof HostEventPayloads;

/** Subscribes to one of the back end's events with its payload type. */
export function onHostEvent<K extends HostEventName>(event: K, handler: (payload: HostEventPayloads[K], e: HostEvent<HostEventPayloads[K]>) => void): Promise<Unlisten> {
  return listen<HostEventPayloads[K]>(event, (e) => handler(e.payload, e));
}

/** The same, with a synchronous cleanup for effects. */
export function onHostEventEffect<K extends HostEventName>(
  event: K,
  handler: (payload: HostEventPayloads[K], e: HostEvent<HostEventPayloads[K]>) => void,
  onError?: (e: unknown) => void,
): Unlisten {
  return listenEffect<HostEventPayloads[K]>(event, (e) => handler(e.payload, e), onError);
}
