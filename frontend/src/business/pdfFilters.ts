// The PDF filters that unpack data, giving their output in pieces: what the PDF library would
// make of a stream's bytes, measured before the library unpacks it whole. Each reads as the
// library's own decoder reads, damaged data included, so what is counted is what it would hold.
import { inflateZlib, type Bytes } from "./inflate";

export type Filter = (data: Bytes) => Iterable<Bytes>;

const PIECE_BYTES = 64 * 1024;

// Output gathered into pieces of PIECE_BYTES; `ready` holds the full ones until handed out.
class Output {
  private buffer = new Uint8Array(PIECE_BYTES);
  private used = 0;
  readonly ready: Bytes[] = [];

  put(byte: number): void {
    this.buffer[this.used++] = byte;
    if (this.used === PIECE_BYTES) this.ship();
  }
  repeat(byte: number, count: number): void {
    while (count > 0) {
      const n = Math.min(count, PIECE_BYTES - this.used);
      this.buffer.fill(byte, this.used, this.used + n);
      this.used += n;
      count -= n;
      if (this.used === PIECE_BYTES) this.ship();
    }
  }
  ship(): void {
    if (this.used === 0) return;
    this.ready.push(this.buffer.slice(0, this.used));
    this.used = 0;
  }
  *take(): Generator<Bytes> {
    yield* this.ready.splice(0);
  }
  *end(): Generator<Bytes> {
    this.ship();
    yield* this.take();
  }
}

export const flateDecode: Filter = inflateZlib;

const hexDigit = (c: number): number =>
  c >= 0x30 && c <= 0x39 ? c - 0x30 : c >= 0x41 && c <= 0x46 ? c - 0x37 : c >= 0x61 && c <= 0x66 ? c - 0x57 : -1;

export function* asciiHexDecode(data: Bytes): Generator<Bytes> {
  const out = new Output();
  let first = -1;
  for (const c of data) {
    if (c === 0x3e) {
      // An odd digit before the end mark counts as followed by 0.
      if (first >= 0) out.put(first << 4);
      break;
    }
    const digit = hexDigit(c);
    if (digit < 0) continue; // white space and anything else is passed over
    if (first < 0) first = digit;
    else {
      out.put((first << 4) | digit);
      first = -1;
    }
    yield* out.take();
  }
  yield* out.end();
}

const isWhite = (c: number): boolean => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09 || c === 0x0c || c === 0x00;

export function* ascii85Decode(data: Bytes): Generator<Bytes> {
  const out = new Output();
  const group: number[] = [];
  const flush = (count: number) => {
    let value = 0;
    for (let i = 0; i < 5; i++) value = value * 85 + ((i < group.length ? group[i] : 0x75) - 0x21);
    for (let i = 0; i < count; i++) out.put(Math.floor(value / 256 ** (3 - i)) & 0xff);
    group.length = 0;
  };
  for (const c of data) {
    if (isWhite(c)) continue;
    if (c === 0x7e) break;
    if (c === 0x7a && group.length === 0) out.repeat(0, 4);
    else {
      group.push(c);
      if (group.length === 5) flush(4);
    }
    yield* out.take();
  }
  // A group cut short gives one byte less than it has characters.
  if (group.length > 0) flush(group.length - 1);
  yield* out.end();
}

export function* runLengthDecode(data: Bytes): Generator<Bytes> {
  const out = new Output();
  for (let at = 0; at + 1 < data.length; ) {
    const n = data[at];
    if (n === 128) break;
    if (n < 128) {
      for (const c of data.subarray(at + 1, at + n + 2)) out.put(c);
      at += n + 2;
    } else {
      out.repeat(data[at + 1], 257 - n);
      at += 2;
    }
    yield* out.take();
  }
  yield* out.end();
}

const LZW_TABLE = 4096;

/** `earlyChange` as the stream's parameters give it (1 unless they say 0). */
export function* lzwDecode(data: Bytes, earlyChange: number): Generator<Bytes> {
  const out = new Output();
  const values = new Uint8Array(LZW_TABLE);
  const lengths = new Uint16Array(LZW_TABLE);
  const previous = new Uint16Array(LZW_TABLE);
  for (let i = 0; i < 256; i++) {
    values[i] = i;
    lengths[i] = 1;
  }
  const sequence = new Uint8Array(1 << 16);
  let sequenceLength = 0;
  let next = 258;
  let width = 9;
  let previousCode = 0;
  let cached = 0;
  let bits = 0;
  for (const byte of data) {
    cached = ((cached & 0xffff) << 8) | byte;
    bits += 8;
    while (bits >= width) {
      bits -= width;
      const code = (cached >>> bits) & ((1 << width) - 1);
      const hadSequence = sequenceLength > 0;
      if (code < 256) {
        sequence[0] = code;
        sequenceLength = 1;
      } else if (code === 256) {
        width = 9;
        next = 258;
        sequenceLength = 0;
        continue;
      } else if (code === 257) {
        return yield* out.end();
      } else if (code < next) {
        sequenceLength = lengths[code];
        for (let j = sequenceLength - 1, q = code; j >= 0; j--) {
          sequence[j] = values[q];
          q = previous[q];
        }
      } else {
        // A code not in the table yet: the last sequence and its own first byte.
        if (sequenceLength < sequence.length) sequence[sequenceLength] = sequence[0];
        sequenceLength++;
      }
      if (hadSequence) {
        if (next < LZW_TABLE) {
          previous[next] = previousCode;
          lengths[next] = lengths[previousCode] + 1;
          values[next] = sequence[0];
        }
        next++;
        const reach = next + earlyChange;
        if ((reach & (reach - 1)) === 0) width = Math.min(32 - Math.clz32(reach), 12);
      }
      previousCode = code;
      for (let j = 0; j < sequenceLength; j++) out.put(j < sequence.length ? sequence[j] : 0);
      yield* out.take();
    }
  }
  yield* out.end();
}
