import { describe, expect, it } from "vitest";
import { DEFAULT_VAD_CONFIG } from "../../core/host/commands";
import { currentPreset, maxDurationLabel, resetVadConfig, silenceLabel } from "./presets";

const config = (patch: Partial<typeof DEFAULT_VAD_CONFIG>) => ({ ...DEFAULT_VAD_CONFIG, ...patch });

describe("live-call settings labels", () => {
  it.each([
    [0.0125, 0.003, "normal"],
    [0.0135, 0.003, "custom"],
    [0.015, 0.005, "low"],
    [0.008, 0.0025, "high"],
    [0.012, 0.0045, "custom"],
  ])("sensitivity %f with gate %f is %s", (sensitivity_rms, noise_gate_threshold, key) => {
    expect(currentPreset(config({ sensitivity_rms, noise_gate_threshold }))).toBe(key);
  });

  it.each([
    [45, 44100, "1.0s"],
    [180, 44100, "4.2s"],
    [45, 48000, "1.0s"],
    [180, 48000, "3.8s"],
    [100, 16000, "6.4s"],
  ])("%i silent hops at %i Hz read %s", (silence_chunks, rate, label) => {
    expect(silenceLabel(config({ silence_chunks }), rate)).toBe(label);
  });

  it.each([
    [90, "2 min"],
    [60, "1 min"],
    [150, "3 min"],
    [180, "3 min"],
  ])("%i s max reads %s", (secs, label) => expect(maxDurationLabel(secs)).toBe(label));

  it("reset keeps manual mode", () => {
    expect(resetVadConfig(config({ enabled: false, silence_chunks: 99 }))).toEqual({ ...DEFAULT_VAD_CONFIG, enabled: false });
  });
});
