// The voice-activity presets and the labels of the settings, as pure functions of the settings.
import { DEFAULT_VAD_CONFIG, type VadConfig } from "../../core/host/commands";

export interface SensitivityPreset {
  key: "low" | "normal" | "high";
  label: string;
  sensitivity_rms: number;
  noise_gate_threshold: number;
  description: string;
}

export const VAD_SENSITIVITY_PRESETS: readonly SensitivityPreset[] = Object.freeze([
  { key: "low", label: "Low", sensitivity_rms: 0.015, noise_gate_threshold: 0.005, description: "Only picks up clear, loud speech" },
  { key: "normal", label: "Normal", sensitivity_rms: 0.012, noise_gate_threshold: 0.003, description: "Balanced for typical conversations" },
  { key: "high", label: "High", sensitivity_rms: 0.008, noise_gate_threshold: 0.002, description: "Picks up quieter speech" },
]);

export const CUSTOM_SENSITIVITY = "Custom sensitivity values";

/** The first preset whose two values both lie within 0.001 of the settings, or "custom". */
export function currentPreset(config: VadConfig): SensitivityPreset["key"] | "custom" {
  const near = (a: number, b: number) => Math.abs(a - b) < 0.001;
  const found = VAD_SENSITIVITY_PRESETS.find((p) => near(p.sensitivity_rms, config.sensitivity_rms) && near(p.noise_gate_threshold, config.noise_gate_threshold));
  return found ? found.key : "custom";
}

/** "How long to wait after speech stops", at the capture's own sample rate. */
export function silenceLabel(config: VadConfig, sampleRate: number): string {
  return `${((config.silence_chunks * config.hop_size) / sampleRate).toFixed(1)}s`;
}

export function maxDurationLabel(secs: number): string {
  return `${Math.round(secs / 60)} min`;
}

/** Every member back at its default except the mode. */
export function resetVadConfig(config: VadConfig): VadConfig {
  return { ...DEFAULT_VAD_CONFIG, enabled: config.enabled };
}
