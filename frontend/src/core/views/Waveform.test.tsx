import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Waveform, drawBars, syntheticGain, syntheticSpectrum } from "./Waveform";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

/** An audio context as the web view makes it without a user gesture: suspended, and resuming does not help. */
class SuspendedAudioContext {
  static made: SuspendedAudioContext[] = [];
  state = "suspended";
  sampleRate = 48000;
  currentTime = 0;
  resume = vi.fn(async () => {});
  close = vi.fn(async () => {});
  constructor() {
    SuspendedAudioContext.made.push(this);
  }
  createAnalyser() {
    return { fftSize: 0, smoothingTimeConstant: 0, frequencyBinCount: 256, getByteFrequencyData: (d: Uint8Array) => d.fill(0) };
  }
  createOscillator() {
    return { type: "", frequency: { value: 0 }, connect: (n: unknown) => n, start() {}, stop() {} };
  }
  createGain() {
    return { gain: { value: 0, linearRampToValueAtTime() {} }, connect: (n: unknown) => n };
  }
}

function recordingContext() {
  const rects: { x: number; y: number; w: number; h: number; fill: string }[] = [];
  let fill = "";
  const ctx = {
    clearRect: vi.fn(),
    set fillStyle(v: string) {
      fill = v;
    },
    fillRect: (x: number, y: number, w: number, h: number) => rects.push({ x, y, w, h, fill }),
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, rects };
}

describe("Waveform", () => {
  it("draws mirrored grey bars from the centre line, at least 2 px tall and wide", () => {
    const { ctx, rects } = recordingContext();
    const data = new Uint8Array(256);
    data[0] = 255;
    data[1] = 0;
    drawBars(ctx, data, 600, 40);
    expect(ctx.clearRect).toHaveBeenCalledWith(0, 0, 600, 40);
    expect(rects[0]).toEqual({ x: 0, y: 0, w: 2, h: 40, fill: "rgb(255, 255, 255)" });
    expect(rects[1]).toEqual({ x: 6, y: 18, w: 2, h: 4, fill: "rgb(100, 100, 100)" });
  });

  it("synthetic gains follow amplitude, slow sine and occasional peaks", () => {
    expect(syntheticGain(0, 0, 0, 0, 0)).toBeCloseTo(0.01);
    expect(syntheticGain(0, 0, 1, 0.9, 1)).toBeCloseTo(0.05 + 0.1);
  });

  it("without a gesture the context stays suspended: it is asked to resume and the synthetic bars still move", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "requestAnimationFrame", "cancelAnimationFrame"] });
    vi.stubGlobal("AudioContext", SuspendedAudioContext);
    const { ctx, rects } = recordingContext();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as never);
    render(<Waveform isRecording />);
    vi.advanceTimersByTime(1000);
    expect(SuspendedAudioContext.made.at(-1)?.resume).toHaveBeenCalled();
    const lit = new Set(rects.slice(-256).filter((r) => r.fill !== "rgb(100, 100, 100)").map((r) => r.fill));
    expect(lit.size).toBeGreaterThan(1);
  });

  it("the synthetic spectrum lights the bins of its tones and leaves the rest dark", () => {
    const out = new Uint8Array(256);
    const levels = new Float32Array(256);
    for (let i = 0; i < 30; i++) syntheticSpectrum([0.05, 0, 0, 0, 0, 0, 0, 0], 48000, levels, out);
    // 120 Hz falls in bin 1 of 93.75 Hz bins.
    expect(out[1]).toBeGreaterThan(150);
    expect(out[100]).toBe(0);
  });

  it("a waveform that never recorded starts no audio and stays blank", () => {
    const ctor = vi.fn();
    vi.stubGlobal("AudioContext", ctor);
    const { container } = render(<Waveform isRecording={false} />);
    expect(ctor).not.toHaveBeenCalled();
    expect(container.querySelector("[data-waveform]")?.getAttribute("data-waveform")).toBe("idle");
  });

  it("logs when the audio context cannot start", () => {
    vi.stubGlobal("AudioContext", function () {
      throw new Error("no audio");
    });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<Waveform isRecording />);
    expect(log).toHaveBeenCalledWith("Error starting visualization:", expect.any(Error));
  });
});
