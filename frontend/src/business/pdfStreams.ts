// What a PDF's streams unpack to, measured before the PDF library reads the file: the library
// unpacks a page's content as a whole, so a small file whose content unpacks to gigabytes would
// grow the page by as much. Every stream is found where the library can reach one (after the
// word "stream", in the file and inside the object streams it unpacks), its filters run piece by
// piece keeping nothing, and the file is refused once one part, or all of them together, unpack
// past a limit.
import type { Bytes } from "./inflate";
import { ascii85Decode, asciiHexDecode, flateDecode, lzwDecode, runLengthDecode, type Filter } from "./pdfFilters";
import { pause } from "../core/state/timers";

const MB = 1024 * 1024;
/** What one stream may unpack to: about what the library holds at a time. */
export const PDF_PART_LIMIT_BYTES = 64 * MB;
/** What all streams together may unpack to, pictures included. */
export const PDF_UNPACKED_LIMIT_BYTES = 512 * MB;

export type PdfCheck = { ok: true } | { ok: false; reason: string };

const UNCHECKABLE = "it is compressed in a way that can't be checked";
// Object streams inside object streams: deeper than any writer goes.
const MAX_NESTING = 8;
const MAX_VALUE_DEPTH = 64;
const MAX_STARTS_TRIED = 8;
const MAX_TOKEN = 128;

// --- Reading the bytes as the library's lexer does -------------------------------------------

const isWhite = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09 || c === 0x0c || c === 0x00;
const DELIMITERS = new Set([..."()<>[]{}/%"].map((c) => c.charCodeAt(0)));
const isRegular = (c: number) => !isWhite(c) && !DELIMITERS.has(c);

/** Where `word` stands as a whole token (nothing regular right before or after it). */
function tokenPositions(buf: Bytes, word: string): number[] {
  const codes = [...word].map((c) => c.charCodeAt(0));
  const found: number[] = [];
  for (let at = buf.indexOf(codes[0]); at >= 0 && at + codes.length <= buf.length; at = buf.indexOf(codes[0], at + 1)) {
    let k = 1;
    while (k < codes.length && buf[at + k] === codes[k]) k++;
    if (k < codes.length) continue;
    if (at > 0 && isRegular(buf[at - 1])) continue;
    if (at + codes.length < buf.length && isRegular(buf[at + codes.length])) continue;
    found.push(at);
  }
  return found;
}

type PdfValue =
  | { kind: "dict"; entries: Map<string, PdfValue> }
  | { kind: "array"; items: PdfValue[] }
  | { kind: "name"; name: string }
  | { kind: "integer"; value: number }
  | { kind: "ref" }
  | { kind: "other" }; // strings, real numbers, true, false, null

const OTHER: PdfValue = { kind: "other" };

/** Values read from `at`, never past `end`; a value that is not there or not well formed is undefined. */
class ValueReader {
  constructor(
    private readonly buf: Bytes,
    public at: number,
    private readonly end: number,
  ) {}

  skipSpace(): void {
    while (this.at < this.end) {
      const c = this.buf[this.at];
      if (isWhite(c)) this.at++;
      else if (c === 0x25) {
        while (this.at < this.end && this.buf[this.at] !== 0x0a && this.buf[this.at] !== 0x0d) this.at++;
      } else return;
    }
  }

  startsWith(word: string): boolean {
    if (this.at + word.length > this.end) return false;
    for (let i = 0; i < word.length; i++) if (this.buf[this.at + i] !== word.charCodeAt(i)) return false;
    return true;
  }

  // The token's text; a long one (binary data, say) is no token this reader knows.
  private regularRun(): string {
    const from = this.at;
    while (this.at < this.end && isRegular(this.buf[this.at])) this.at++;
    return this.at - from > MAX_TOKEN ? "" : String.fromCharCode(...this.buf.subarray(from, this.at));
  }

  /** A whole token `word` next (after white space), taken. */
  takeKeyword(word: string): boolean {
    this.skipSpace();
    const from = this.at;
    if (this.regularRun() === word) return true;
    this.at = from;
    return false;
  }

  value(depth = 0): PdfValue | undefined {
    if (depth > MAX_VALUE_DEPTH) return undefined;
    this.skipSpace();
    if (this.at >= this.end) return undefined;
    const c = this.buf[this.at];
    if (this.startsWith("<<")) return this.dict(depth);
    if (c === 0x3c) return this.skipPast(0x3e) ? OTHER : undefined; // a hex string
    if (c === 0x28) return this.literalString() ? OTHER : undefined;
    if (c === 0x5b) return this.array(depth);
    if (c === 0x2f) return { kind: "name", name: this.name() };
    if (!isRegular(c)) return undefined;
    const token = this.regularRun();
    if (/^[+-]?\d+$/.test(token)) return this.integerOrRef(Number(token));
    if (/^[+-]?(\d+\.\d*|\.\d+)$/.test(token) || token === "true" || token === "false" || token === "null") return OTHER;
    return undefined;
  }

  private dict(depth: number): PdfValue | undefined {
    this.at += 2;
    const entries = new Map<string, PdfValue>();
    for (;;) {
      this.skipSpace();
      if (this.startsWith(">>")) {
        this.at += 2;
        return { kind: "dict", entries };
      }
      if (this.at >= this.end || this.buf[this.at] !== 0x2f) return undefined;
      const key = this.name();
      const value = this.value(depth + 1);
      if (!value) return undefined;
      entries.set(key, value);
    }
  }

  private array(depth: number): PdfValue | undefined {
    this.at++;
    const items: PdfValue[] = [];
    for (;;) {
      this.skipSpace();
      if (this.at < this.end && this.buf[this.at] === 0x5d) {
        this.at++;
        return { kind: "array", items };
      }
      const item = this.value(depth + 1);
      if (!item) return undefined;
      items.push(item);
    }
  }

  // "/Name", with #xx escapes.
  private name(): string {
    this.at++;
    const raw = this.regularRun();
    return raw.replace(/#([0-9a-fA-F]{2})/g, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
  }

  private skipPast(close: number): boolean {
    while (this.at < this.end && this.buf[this.at] !== close) this.at++;
    if (this.at >= this.end) return false;
    this.at++;
    return true;
  }

  private literalString(): boolean {
    let depth = 0;
    while (this.at < this.end) {
      const c = this.buf[this.at++];
      if (c === 0x5c) this.at++;
      else if (c === 0x28) depth++;
      else if (c === 0x29 && --depth === 0) return true;
    }
    return false;
  }

  // "12 0 R" is a reference; a lone integer is itself.
  private integerOrRef(value: number): PdfValue {
    const after = this.at;
    this.skipSpace();
    const generation = this.regularRun();
    if (/^\d+$/.test(generation) && this.takeKeyword("R")) return { kind: "ref" };
    this.at = after;
    return { kind: "integer", value };
  }
}

// --- Streams ---------------------------------------------------------------------------------

type Dict = Map<string, PdfValue>;

// As the library's dictionaries answer a look-up under two names: the first one present.
const lookUp = (dict: Dict, ...keys: string[]): PdfValue | undefined => keys.map((k) => dict.get(k)).find((v) => v !== undefined);
const integerOf = (v: PdfValue | undefined): number | undefined => (v?.kind === "integer" ? v.value : undefined);

/** The dictionary that stands right before the word "stream" at `keyword`, read from `from`. */
function dictBefore(buf: Bytes, from: number, keyword: number): Dict | undefined {
  const reader = new ValueReader(buf, from, keyword);
  reader.skipSpace();
  if (!reader.startsWith("<<")) return undefined;
  const value = reader.value();
  reader.skipSpace();
  return value?.kind === "dict" && reader.at === keyword ? value.entries : undefined;
}

// The data begins after the end of the line that "stream" stands on.
function dataStart(buf: Bytes, keyword: number): number {
  for (let at = keyword + 6; at < buf.length; at++) {
    if (buf[at] === 0x0d) return buf[at + 1] === 0x0a ? at + 2 : at + 1;
    if (buf[at] === 0x0a) return at + 1;
  }
  return buf.length;
}

// Where the data ends: at its stated length when "endstream" follows there, as the library
// takes it; otherwise every filter reads on to its own end mark, which is never short of
// where the library stops.
function dataEnd(buf: Bytes, start: number, length: number | undefined): number {
  if (length === undefined || length < 0 || start + length > buf.length) return buf.length;
  const after = new ValueReader(buf, start + length, buf.length);
  return after.takeKeyword("endstream") ? start + length : buf.length;
}

type Stage = { filter: string; params?: Dict; paramsUnknown: boolean };

const IMAGE_FILTERS = new Set(["DCTDecode", "DCT", "JPXDecode", "JPX", "CCITTFaxDecode", "CCF", "JBIG2Decode"]);

/** The stream's filters in order, or undefined when they cannot be known without the library. */
function stagesOf(dict: Dict): Stage[] | undefined {
  const filter = lookUp(dict, "F", "Filter");
  const params = lookUp(dict, "DP", "DecodeParms");
  const stage = (f: PdfValue, p: PdfValue | undefined): Stage | undefined =>
    f.kind === "name" ? { filter: f.name, params: p?.kind === "dict" ? p.entries : undefined, paramsUnknown: p?.kind === "ref" } : undefined;
  if (!filter) return [];
  if (filter.kind === "name") return [stage(filter, params)!];
  if (filter.kind === "ref") return undefined;
  if (filter.kind !== "array") return [];
  const stages: Stage[] = [];
  for (const [i, f] of filter.items.entries()) {
    if (f.kind === "ref") return undefined;
    const s = stage(f, params?.kind === "array" ? params.items[i] : undefined);
    if (!s) return []; // the library refuses the stream
    stages.push(s);
  }
  return stages;
}

/** How one stage unpacks; "image" for the picture codecs, which reading text never runs; undefined when unknown. */
function filterOf(stage: Stage, last: boolean): Filter | "image" | "pass" | undefined {
  const predictor = integerOf(stage.params?.get("Predictor"));
  // Between two stages a predictor changes what the next one reads.
  if (!last && (stage.paramsUnknown || (predictor ?? 1) > 1)) return undefined;
  switch (stage.filter) {
    case "FlateDecode":
    case "Fl":
      return flateDecode;
    case "LZWDecode":
    case "LZW": {
      const early = integerOf(stage.params?.get("EarlyChange"));
      return (data) => lzwDecode(data, early ?? 1);
    }
    case "ASCII85Decode":
    case "A85":
      return ascii85Decode;
    case "ASCIIHexDecode":
    case "AHx":
      return asciiHexDecode;
    case "RunLengthDecode":
    case "RL":
      return runLengthDecode;
    case "BrotliDecode":
      return undefined;
  }
  return IMAGE_FILTERS.has(stage.filter) ? "image" : "pass"; // the library passes unknown filters by
}

class Budget {
  total = 0;
  refusal?: string;
  private sinceBreak = 0;

  refuse(reason: string): void {
    this.refusal ??= reason;
  }
  /** Counts `bytes` of one part that has unpacked `part` so far; false once over a limit. */
  count(part: number, bytes: number): boolean {
    this.total += bytes;
    this.sinceBreak += bytes;
    if (part > PDF_PART_LIMIT_BYTES) this.refuse(`one of its parts unpacks to more than ${PDF_PART_LIMIT_BYTES / MB} MB`);
    else if (this.total > PDF_UNPACKED_LIMIT_BYTES) this.refuse(`it unpacks to more than ${PDF_UNPACKED_LIMIT_BYTES / MB} MB`);
    return !this.refusal;
  }
  // Unpacking runs on the page's thread: it lets the page draw every few MB.
  async breather(): Promise<void> {
    if (this.sinceBreak < 4 * MB) return;
    this.sinceBreak = 0;
    await pause(0);
  }
}

const joined = (pieces: Bytes[]): Bytes => {
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.byteLength, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.byteLength;
  }
  return out;
};

/** Runs the stages over `data`, counting what every stage gives; answers the last one's output when `keep`. */
async function unpack(data: Bytes, stages: Stage[], budget: Budget, keep: boolean): Promise<Bytes | undefined> {
  let part = 0;
  let input = data;
  for (const [i, stage] of stages.entries()) {
    const filter = filterOf(stage, i === stages.length - 1);
    if (filter === undefined) {
      budget.refuse(UNCHECKABLE);
      return undefined;
    }
    if (filter === "image") return undefined;
    if (filter === "pass") continue;
    // The next stage reads this one's output; the last one's is kept only to look into it.
    const wanted = keep || i < stages.length - 1;
    const pieces: Bytes[] = [];
    for (const piece of filter(input)) {
      part += piece.byteLength;
      if (!budget.count(part, piece.byteLength)) return undefined;
      if (wanted) pieces.push(piece);
      await budget.breather();
    }
    input = joined(pieces);
  }
  return keep ? input : undefined;
}

// Where the objects of an object stream begin: its first `N` pairs are object numbers and
// offsets from `First`.
function objectStreamStarts(data: Bytes, dict: Dict): number[] {
  const count = integerOf(dict.get("N"));
  const first = integerOf(dict.get("First"));
  if (count === undefined || first === undefined) return [];
  const reader = new ValueReader(data, 0, Math.min(first, data.length));
  const starts: number[] = [];
  for (let i = 0; i < count; i++) {
    const number = reader.value();
    const offset = reader.value();
    if (number?.kind !== "integer" || offset?.kind !== "integer") break;
    if (first + offset.value >= 0 && first + offset.value < data.length) starts.push(first + offset.value);
  }
  return starts.sort((a, b) => a - b);
}

function hasEncryptedTrailer(buf: Bytes): boolean {
  const trailers = tokenPositions(buf, "trailer");
  return trailers.some((at, i) => {
    const reader = new ValueReader(buf, at + 7, trailers[i + 1] ?? buf.length);
    const trailer = reader.value();
    return trailer?.kind === "dict" && trailer.entries.has("Encrypt");
  });
}

/**
 * Measures the streams of `buf`: `starts` are where objects may begin (after "obj" in the file,
 * at the offsets an object stream lists); a stream whose dictionary cannot be read from the
 * nearest one is taken as deflated, the common case, and looked into as an object stream.
 */
async function measure(buf: Bytes, starts: number[], budget: Budget, nesting: number): Promise<void> {
  const keywords = tokenPositions(buf, "stream");
  if (keywords.length > 0 && nesting > MAX_NESTING) return budget.refuse(UNCHECKABLE);
  let s = 0;
  let previous = -1;
  for (const keyword of keywords) {
    if (budget.refusal) return;
    while (s < starts.length && starts[s] < keyword) s++;
    // The nearest start first; one that gives no dictionary there (an "obj" inside a string)
    // gives way to the one before it.
    let dict: Dict | undefined;
    for (let j = s - 1, tries = 0; !dict && j >= 0 && starts[j] > previous && tries < MAX_STARTS_TRIED; j--, tries++)
      dict = dictBefore(buf, starts[j], keyword);
    previous = keyword;
    if (dict?.has("Encrypt")) return budget.refuse("it is encrypted");
    const stages = dict ? stagesOf(dict) : [{ filter: "FlateDecode", paramsUnknown: false }];
    if (!stages) return budget.refuse(UNCHECKABLE);
    const start = dataStart(buf, keyword);
    const end = dataEnd(buf, start, dict ? integerOf(dict.get("Length")) : undefined);
    const objectStream = !dict || (dict.has("N") && dict.has("First"));
    const data = buf.subarray(start, end);
    const out = stages.length === 0 ? (objectStream ? data : undefined) : await unpack(data, stages, budget, objectStream);
    if (out && !budget.refusal) await measure(out, dict ? objectStreamStarts(out, dict) : [], budget, nesting + 1);
  }
}

export async function checkPdfStreams(file: Bytes): Promise<PdfCheck> {
  // Encrypted streams cannot be measured without their key.
  if (hasEncryptedTrailer(file)) return { ok: false, reason: "it is encrypted" };
  const budget = new Budget();
  await measure(
    file,
    tokenPositions(file, "obj").map((at) => at + 3),
    budget,
    0,
  );
  return budget.refusal ? { ok: false, reason: budget.refusal } : { ok: true };
}
