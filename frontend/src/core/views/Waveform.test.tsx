import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Waveform, drawBars, syntheticGain } from "./Waveform";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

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
