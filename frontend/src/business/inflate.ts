// Inflating to measure, not to keep: the output comes in pieces that the caller may drop or stop
// at, so a small input that unpacks to gigabytes costs no more than the pieces taken. It reads
// as the document libraries' own inflaters do: up to the last block, ignoring what follows and
// stopping where the data is damaged. (The web view's DecompressionStream would drop the output
// of a piece that has bytes after the end, so what it counts is not what a library unpacks.)

export type Bytes = Uint8Array<ArrayBuffer>;

const HISTORY = 32 * 1024;
const PIECE = 64 * 1024;
const LONGEST_MATCH = 258;

const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DISTANCE_BASE = [
  1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577,
];
const DISTANCE_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

// A Huffman code as a table indexed by the next `bits` input bits: (length << 16) | symbol, 0
// where no code fits.
interface Code {
  entries: Int32Array;
  bits: number;
}

function huffman(lengths: ArrayLike<number>): Code {
  const counts = new Uint16Array(16);
  for (let i = 0; i < lengths.length; i++) counts[lengths[i]]++;
  counts[0] = 0;
  let bits = 0;
  for (let length = 15; length > 0 && bits === 0; length--) if (counts[length] > 0) bits = length;
  // The first code of each length, as the format assigns them.
  const next = new Uint16Array(16);
  for (let length = 1, code = 0; length <= 15; length++) {
    code = (code + counts[length - 1]) << 1;
    next[length] = code;
  }
  const size = 1 << bits;
  const entries = new Int32Array(size);
  for (let symbol = 0; symbol < lengths.length; symbol++) {
    const length = lengths[symbol];
    if (length === 0) continue;
    // Codes are sent from their first bit on: the table is indexed by the reversed code.
    let reversed = 0;
    for (let i = 0, c = next[length]++; i < length; i++, c >>= 1) reversed = (reversed << 1) | (c & 1);
    for (let i = reversed; i < size; i += 1 << length) entries[i] = (length << 16) | symbol;
  }
  return { entries, bits };
}

let fixedCodes: { literals: Code; distances: Code } | undefined;
function fixed() {
  if (!fixedCodes) {
    const literals = new Uint8Array(288);
    literals.fill(8, 0, 144);
    literals.fill(9, 144, 256);
    literals.fill(7, 256, 280);
    literals.fill(8, 280, 288);
    fixedCodes = { literals: huffman(literals), distances: huffman(new Uint8Array(30).fill(5)) };
  }
  return fixedCodes;
}

// One raw deflate stream being unpacked into a window whose last HISTORY bytes stay in front of
// what is written, for back-references.
class Inflater {
  private bitBuffer = 0;
  private bitCount = 0;
  private readonly window = new Uint8Array(HISTORY + PIECE + LONGEST_MATCH);
  private written = 0;
  private shipped = 0;
  private mode: "header" | "stored" | "codes" | "done" = "header";
  private last = false;
  private storedLeft = 0;
  private literals = fixed().literals;
  private distances = fixed().distances;

  constructor(
    private readonly data: Uint8Array,
    private at: number,
  ) {}

  /** Unpacks until a piece is full (true) or the data ends (false). */
  fill(): boolean {
    while (this.written - this.shipped < PIECE) {
      if (this.mode === "done") return false;
      if (this.mode === "header") this.header();
      else if (this.mode === "stored") this.stored();
      else this.codes();
    }
    return true;
  }

  ship(): Bytes {
    const piece = this.window.slice(this.shipped, this.written);
    if (this.written >= HISTORY) {
      this.window.copyWithin(0, this.written - HISTORY, this.written);
      this.written = this.shipped = HISTORY;
    } else this.shipped = this.written;
    return piece;
  }

  private need(n: number): boolean {
    while (this.bitCount < n) {
      if (this.at >= this.data.length) return false;
      this.bitBuffer |= this.data[this.at++] << this.bitCount;
      this.bitCount += 8;
    }
    return true;
  }

  private take(n: number): number {
    const value = this.bitBuffer & ((1 << n) - 1);
    this.bitBuffer >>>= n;
    this.bitCount -= n;
    return value;
  }

  private decode(code: Code): number {
    while (this.bitCount < code.bits && this.at < this.data.length) {
      this.bitBuffer |= this.data[this.at++] << this.bitCount;
      this.bitCount += 8;
    }
    const entry = code.entries[this.bitBuffer & ((1 << code.bits) - 1)];
    const length = entry >> 16;
    if (length < 1 || length > this.bitCount) return -1;
    this.take(length);
    return entry & 0xffff;
  }

  private blockDone(): void {
    this.mode = this.last ? "done" : "header";
  }

  private header(): void {
    this.mode = "done"; // unless the header reads
    if (!this.need(3)) return;
    this.last = this.take(1) === 1;
    const type = this.take(2);
    if (type === 0) {
      this.take(this.bitCount & 7);
      if (!this.need(16)) return;
      const length = this.take(16);
      if (!this.need(16) || this.take(16) !== (~length & 0xffff)) return;
      this.storedLeft = length;
      this.mode = "stored";
    } else if (type === 1) {
      ({ literals: this.literals, distances: this.distances } = fixed());
      this.mode = "codes";
    } else if (type === 2 && this.dynamicCodes()) this.mode = "codes";
  }

  private dynamicCodes(): boolean {
    if (!this.need(14)) return false;
    const literalCount = this.take(5) + 257;
    const distanceCount = this.take(5) + 1;
    const lengthCodes = this.take(4) + 4;
    const codeLengths = new Uint8Array(19);
    for (let i = 0; i < lengthCodes; i++) {
      if (!this.need(3)) return false;
      codeLengths[CODE_LENGTH_ORDER[i]] = this.take(3);
    }
    const lengthCode = huffman(codeLengths);
    const lengths = new Uint8Array(literalCount + distanceCount);
    for (let i = 0, previous = 0; i < lengths.length; ) {
      const symbol = this.decode(lengthCode);
      if (symbol < 0) return false;
      if (symbol < 16) {
        lengths[i++] = previous = symbol;
        continue;
      }
      const [extra, base, value] = symbol === 16 ? [2, 3, previous] : symbol === 17 ? [3, 3, 0] : [7, 11, 0];
      if (!this.need(extra)) return false;
      for (let n = base + this.take(extra); n > 0 && i < lengths.length; n--) lengths[i++] = value;
    }
    this.literals = huffman(lengths.subarray(0, literalCount));
    this.distances = huffman(lengths.subarray(literalCount));
    return true;
  }

  private stored(): void {
    const room = HISTORY + PIECE - this.written;
    for (let n = Math.min(this.storedLeft, room); n > 0; n--, this.storedLeft--) {
      if (this.bitCount > 0) this.window[this.written++] = this.take(8);
      else if (this.at < this.data.length) this.window[this.written++] = this.data[this.at++];
      else return void (this.mode = "done");
    }
    if (this.storedLeft === 0) this.blockDone();
  }

  // The hot loop, on local copies of the reading state.
  private codes(): void {
    const { data, window } = this;
    const literalEntries = this.literals.entries;
    const literalBits = this.literals.bits;
    const literalMask = (1 << literalBits) - 1;
    const distanceEntries = this.distances.entries;
    const distanceBits = this.distances.bits;
    const distanceMask = (1 << distanceBits) - 1;
    const end = data.length;
    let { at, bitBuffer, bitCount, written } = this;
    const limit = this.shipped + PIECE;
    let outcome: "full" | "block" | "broken" = "full";
    while (written < limit) {
      while (bitCount < literalBits && at < end) {
        bitBuffer |= data[at++] << bitCount;
        bitCount += 8;
      }
      const entry = literalEntries[bitBuffer & literalMask];
      const codeLength = entry >> 16;
      if (codeLength < 1 || codeLength > bitCount) {
        outcome = "broken";
        break;
      }
      bitBuffer >>>= codeLength;
      bitCount -= codeLength;
      let symbol = entry & 0xffff;
      if (symbol < 256) {
        window[written++] = symbol;
        continue;
      }
      if (symbol === 256) {
        outcome = "block";
        break;
      }
      symbol -= 257;
      if (symbol >= LENGTH_BASE.length) {
        outcome = "broken";
        break;
      }
      let extra = LENGTH_EXTRA[symbol];
      while (bitCount < extra + distanceBits && at < end) {
        bitBuffer |= data[at++] << bitCount;
        bitCount += 8;
      }
      if (bitCount < extra) {
        outcome = "broken";
        break;
      }
      const length = LENGTH_BASE[symbol] + (bitBuffer & ((1 << extra) - 1));
      bitBuffer >>>= extra;
      bitCount -= extra;
      const distanceEntry = distanceEntries[bitBuffer & distanceMask];
      const distanceLength = distanceEntry >> 16;
      const d = distanceEntry & 0xffff;
      if (distanceLength < 1 || distanceLength > bitCount || d >= DISTANCE_BASE.length) {
        outcome = "broken";
        break;
      }
      bitBuffer >>>= distanceLength;
      bitCount -= distanceLength;
      extra = DISTANCE_EXTRA[d];
      while (bitCount < extra && at < end) {
        bitBuffer |= data[at++] << bitCount;
        bitCount += 8;
      }
      if (bitCount < extra) {
        outcome = "broken";
        break;
      }
      const distance = DISTANCE_BASE[d] + (bitBuffer & ((1 << extra) - 1));
      bitBuffer >>>= extra;
      bitCount -= extra;
      // A distance back past the start reads zeros, as the libraries' inflaters do.
      if (written >= distance) for (let i = 0; i < length; i++, written++) window[written] = window[written - distance];
      else for (let i = 0; i < length; i++, written++) window[written] = written >= distance ? window[written - distance] : 0;
    }
    Object.assign(this, { at, bitBuffer, bitCount, written });
    if (outcome === "block") this.blockDone();
    else if (outcome === "broken") this.mode = "done";
  }
}

/** The unpacked pieces of the raw deflate data in `data` from `start`. */
export function* inflateRaw(data: Uint8Array, start = 0): Generator<Bytes> {
  const inflater = new Inflater(data, start);
  while (inflater.fill()) yield inflater.ship();
  const rest = inflater.ship();
  if (rest.length > 0) yield rest;
}

/** Whether `data` begins with a zlib header the libraries take. */
export function isZlibHeader(data: Uint8Array): boolean {
  if (data.length < 2) return false;
  const [method, flags] = [data[0], data[1]];
  return (method & 0x0f) === 8 && ((method << 8) + flags) % 31 === 0 && !(flags & 0x20);
}

/** Zlib-framed deflate, as PDF streams hold it; a header the libraries refuse gives nothing. */
export function* inflateZlib(data: Uint8Array): Generator<Bytes> {
  if (isZlibHeader(data)) yield* inflateRaw(data, 2);
}
