// Frequency bars of a sound: a microphone stream, or a synthetic signal while the back end records.
import { useEffect, useRef } from "react";
import { cn } from "../ui/cn";
import { Timers } from "../state/timers";

export const WAVEFORM_SETTINGS = Object.freeze({
  FFT_SIZE: 512,
  SMOOTHING: 0.8,
  MIN_BAR_HEIGHT: 2,
  MIN_BAR_WIDTH: 2,
  BAR_SPACING: 4,
  COLOR: Object.freeze({ MIN_INTENSITY: 100, MAX_INTENSITY: 255, INTENSITY_RANGE: 155 }),
});

const SYNTHETIC_FREQUENCIES = [120, 240, 350, 500, 800, 1200, 2000, 3500];

/** Draws one frame of bars from byte frequency data. */
export function drawBars(ctx: CanvasRenderingContext2D, data: Uint8Array, width: number, height: number): void {
  const { MIN_BAR_HEIGHT, MIN_BAR_WIDTH, BAR_SPACING, COLOR } = WAVEFORM_SETTINGS;
  ctx.clearRect(0, 0, width, height);
  const barWidth = Math.max(MIN_BAR_WIDTH, width / data.length - BAR_SPACING);
  const centre = height / 2;
  let x = 0;
  for (let i = 0; i < data.length; i++) {
    const v = data[i] / 255;
    const half = Math.max(MIN_BAR_HEIGHT, v * centre);
    const g = Math.floor(v * COLOR.INTENSITY_RANGE) + COLOR.MIN_INTENSITY;
    ctx.fillStyle = `rgb(${g}, ${g}, ${g})`;
    ctx.fillRect(x, centre - half, barWidth, half * 2);
    x += barWidth + BAR_SPACING;
  }
}

/** Gain target of synthetic oscillator `position` at time `now` (ms), from two random draws. */
export function syntheticGain(position: number, now: number, r1: number, r2: number, r3: number): number {
  const a = 0.02 + r1 * 0.08;
  const s = Math.sin(now / (200 + 50 * position)) * 0.5 + 0.5;
  const p = r2 > 0.7 ? r3 * 0.1 : 0;
  return a * s + p;
}

// The analyser's default decibel range, so bars drawn without it look like bars drawn with it.
const MIN_DB = -100;
const MAX_DB = -30;
// A windowed transform spreads a tone over neighbouring bins; a triangle adds odd harmonics.
const LEAKAGE = [0.2, 0.6, 1, 0.6, 0.2];
const TRIANGLE_HARMONICS = [1, 1 / 9, 1 / 25];

/**
 * Byte frequency data of the synthetic tones at `gains`, computed without an audio context: a
 * context made without a user gesture (a call started by its shortcut) stays suspended and its
 * analyser answers silence. `levels` carries the smoothed magnitudes from frame to frame.
 */
export function syntheticSpectrum(gains: readonly number[], sampleRate: number, levels: Float32Array, out: Uint8Array): void {
  const bins = out.length;
  const binHz = sampleRate / 2 / bins;
  const now = new Float32Array(bins);
  gains.forEach((gain, i) => {
    const harmonics = i % 2 === 0 ? [1] : TRIANGLE_HARMONICS;
    harmonics.forEach((weight, h) => {
      const centre = Math.round((SYNTHETIC_FREQUENCIES[i] * (2 * h + 1)) / binHz);
      LEAKAGE.forEach((spread, k) => {
        const bin = centre + k - 2;
        // A sine of amplitude A shows about A / 2 under the analyser's Blackman window.
        if (bin >= 0 && bin < bins) now[bin] += gain * weight * spread * 0.21;
      });
    });
  });
  const { SMOOTHING } = WAVEFORM_SETTINGS;
  for (let b = 0; b < bins; b++) {
    levels[b] = SMOOTHING * levels[b] + (1 - SMOOTHING) * now[b];
    const db = levels[b] > 0 ? 20 * Math.log10(levels[b]) : MIN_DB;
    out[b] = Math.max(0, Math.min(255, Math.round(((db - MIN_DB) / (MAX_DB - MIN_DB)) * 255)));
  }
}

interface Running {
  stop(): void;
}

function start(canvas: HTMLCanvasElement, stream: MediaStream | undefined): Running {
  const audio = new AudioContext();
  const analyser = audio.createAnalyser();
  analyser.fftSize = WAVEFORM_SETTINGS.FFT_SIZE;
  analyser.smoothingTimeConstant = WAVEFORM_SETTINGS.SMOOTHING;
  const oscillators: OscillatorNode[] = [];
  const targets = SYNTHETIC_FREQUENCIES.map(() => 0.01);
  const timers = new Timers();
  if (stream) {
    audio.createMediaStreamSource(stream).connect(analyser);
  } else {
    const gains = SYNTHETIC_FREQUENCIES.map((f, i) => {
      const osc = audio.createOscillator();
      osc.type = i % 2 === 0 ? "sine" : "triangle";
      osc.frequency.value = f;
      const gain = audio.createGain();
      gain.gain.value = 0.01;
      osc.connect(gain).connect(analyser);
      osc.start();
      oscillators.push(osc);
      return gain;
    });
    timers.every(100, () => {
      const now = performance.now();
      gains.forEach((g, i) => {
        targets[i] = syntheticGain(i, now, Math.random(), Math.random(), Math.random());
        g.gain.linearRampToValueAtTime(targets[i], audio.currentTime + 0.05);
      });
    });
  }
  // Without a user gesture the context may refuse to run; then the tones are drawn without it.
  if (audio.state !== "running") audio.resume().catch(() => {});
  const data = new Uint8Array(analyser.frequencyBinCount);
  const levels = new Float32Array(data.length);
  const ctx = canvas.getContext("2d");
  timers.frame(function draw() {
    if (!stream && audio.state !== "running") syntheticSpectrum(targets, audio.sampleRate || 48000, levels, data);
    else analyser.getByteFrequencyData(data);
    if (ctx) drawBars(ctx, data, canvas.width, canvas.height);
    timers.frame(draw);
  });
  return {
    stop() {
      timers.cancelAll();
      for (const o of oscillators) {
        try {
          o.stop();
        } catch {
          // already stopped
        }
      }
      void audio.close().catch(() => {});
    },
  };
}

export function Waveform({ stream, isRecording, className }: { stream?: MediaStream | null; isRecording: boolean; className?: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const size = () => {
      const c = canvas.current;
      const b = box.current;
      if (!c || !b) return;
      const ratio = window.devicePixelRatio || 1;
      const w = Math.max(0, b.clientWidth - 2);
      const h = Math.max(0, b.clientHeight - 2);
      c.style.width = `${w}px`;
      c.style.height = `${h}px`;
      c.width = Math.round(w * ratio);
      c.height = Math.round(h * ratio);
    };
    size();
    window.addEventListener("resize", size);
    // The box also changes without the window (the status text beside it grows): a canvas
    // sized only on window resizes would run under that text.
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(size);
    if (box.current) observer?.observe(box.current);
    return () => {
      window.removeEventListener("resize", size);
      observer?.disconnect();
    };
  }, []);

  useEffect(() => {
    if (!isRecording || !canvas.current) return;
    let running: Running | undefined;
    try {
      running = start(canvas.current, stream ?? undefined);
    } catch (e) {
      console.error("Error starting visualization:", e);
    }
    return () => running?.stop();
  }, [isRecording, stream]);

  return (
    <div ref={box} className={cn(className ?? "h-8 w-full", "overflow-hidden")} data-waveform={isRecording ? "recording" : "idle"}>
      <canvas ref={canvas} />
    </div>
  );
}
