// Records that the back end's answers carry, apart from the command table so that the answer
// readers and the typed wrappers both take them from here (the wrappers import the readers).

export interface Model {
  provider: string;
  name: string;
  id: string;
  model: string;
  description: string;
  modality: string;
  isAvailable: boolean;
}

export interface VadConfig {
  enabled: boolean;
  hop_size: number;
  sensitivity_rms: number;
  peak_threshold: number;
  silence_chunks: number;
  min_speech_chunks: number;
  pre_speech_chunks: number;
  noise_gate_threshold: number;
  max_recording_duration_secs: number;
}

/** A screenshot the back end keeps; `size` is the length its base64 would have. */
export interface HeldShot {
  id: string;
  size: number;
}

export interface AudioDevice {
  id: string;
  name: string;
  is_default: boolean;
}
