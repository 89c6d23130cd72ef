// A recorder for web views whose media recorder cannot encode audio: it takes the microphone's
// samples through Web Audio and answers 16-bit mono WAV, with the media recorder's events.

/** A 16-bit mono PCM WAV file of the samples (clipped to -1..1). */
export function encodeWav(samples: Float32Array, sampleRate: number): Uint8Array {
  const out = new Uint8Array(44 + samples.length * 2);
  const v = new DataView(out.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  v.setUint32(4, 36 + samples.length * 2, true);
  text(8, "WAVE");
  text(12, "fmt ");
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, sampleRate, true);
  v.setUint32(28, sampleRate * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  text(36, "data");
  v.setUint32(40, samples.length * 2, true);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]));
    v.setInt16(44 + i * 2, s < 0 ? s * 0x8000 : s * 0x7fff, true);
  }
  return out;
}

const FRAME = 4096;

export class WavRecorder {
  state: RecordingState = "inactive";
  readonly mimeType = "audio/wav";
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  private context: AudioContext | null = null;
  private chunks: Float32Array[] = [];

  constructor(private readonly stream: MediaStream) {}

  start(): void {
    const context = new AudioContext();
    this.context = context;
    const source = context.createMediaStreamSource(this.stream);
    const taker = context.createScriptProcessor(FRAME, 1, 1);
    taker.onaudioprocess = (e) => {
      if (this.state === "recording") this.chunks.push(new Float32Array(e.inputBuffer.getChannelData(0)));
    };
    source.connect(taker);
    // The processor runs only while connected to the output; it writes silence there.
    taker.connect(context.destination);
    this.state = "recording";
    void context.resume().catch(() => {});
  }

  stop(): void {
    if (this.state === "inactive") return;
    this.state = "inactive";
    const context = this.context;
    this.context = null;
    const total = this.chunks.reduce((n, c) => n + c.length, 0);
    const all = new Float32Array(total);
    let at = 0;
    for (const c of this.chunks) {
      all.set(c, at);
      at += c.length;
    }
    this.chunks = [];
    const rate = context?.sampleRate ?? 48000;
    void context?.close().catch(() => {});
    const wav = encodeWav(all, rate);
    queueMicrotask(() => {
      this.ondataavailable?.({ data: new Blob([wav.buffer as ArrayBuffer], { type: this.mimeType }) });
      this.onstop?.();
    });
  }
}
