// What a PDF's streams unpack to, measured before the PDF library reads the file: the library
// unpacks a page's content as a whole, so a small file whose content unpacks to gigabytes would
// grow the page by as much. Every object is read from each place it may begin, as the library
// may read any of them; every stream found after a dictionary has its filters run piece by piece
// keeping nothing, and counts as often as objects name it, as the library unpacks it each time.
// The file is refused once one part, or all of them together, unpack past a limit, and when
// what decides that cannot be read.
import { isZlibHeader, type Bytes } from "./inflate";
import { ascii85Decode, asciiHexDecode, flateDecode, lzwDecode, runLengthDecode, type Filter } from "./pdfFilters";
import { pause } from "../core/state/timers";
import { objectNumberBefore, tokenPositions, ValueReader, type Dict, type PdfValue } from "./pdfSyntax";
import { readObjects, Spans, type ObjectStart, type StreamObject } from "./pdfObjects";

const MB = 1024 * 1024;
/** What one stream may unpack to: about what the library holds at a time. */
export const PDF_PART_LIMIT_BYTES = 64 * MB;
/** What all streams together may unpack to, pictures included. */
export const PDF_UNPACKED_LIMIT_BYTES = 512 * MB;

export type PdfCheck = { ok: true } | { ok: false; reason: string };

const UNCHECKABLE = "it is compressed in a way that can't be checked";
// Object streams inside object streams: deeper than any writer goes.
const MAX_NESTING = 8;

// --- Streams ---------------------------------------------------------------------------------

// As the library's dictionaries answer a look-up under two names: the first one present.
const lookUp = (dict: Dict, ...keys: string[]): PdfValue | undefined => keys.map((k) => dict.get(k)).find((v) => v !== undefined);
const integerOf = (v: PdfValue | undefined): number | undefined => (v?.kind === "integer" ? v.value : undefined);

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
  /** Counts what is unpacked again, part by part as before. */
  countAgain(bytes: number): void {
    this.total += bytes;
    if (this.total > PDF_UNPACKED_LIMIT_BYTES) this.refuse(`it unpacks to more than ${PDF_UNPACKED_LIMIT_BYTES / MB} MB`);
  }
  // Where unpacking runs on a page's thread, it lets the page draw every few MB.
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

type Unpacked = { counted: number; out?: Bytes };

/**
 * Runs the stages over `data`, counting what every stage gives; answers what was counted, and the
 * last stage's output when `keep`.
 */
async function unpack(data: Bytes, stages: Stage[], budget: Budget, keep: boolean): Promise<Unpacked> {
  let part = 0;
  let input = data;
  for (const [i, stage] of stages.entries()) {
    const filter = filterOf(stage, i === stages.length - 1);
    if (filter === undefined) {
      budget.refuse(UNCHECKABLE);
      return { counted: part };
    }
    if (filter === "image") return { counted: part };
    if (filter === "pass") continue;
    // The next stage reads this one's output; the last one's is kept only to look into it.
    const wanted = keep || i < stages.length - 1;
    const pieces: Bytes[] = [];
    for (const piece of filter(input)) {
      part += piece.byteLength;
      if (!budget.count(part, piece.byteLength)) return { counted: part };
      if (wanted) pieces.push(piece);
      await budget.breather();
    }
    input = joined(pieces);
  }
  return { counted: part, out: keep ? input : undefined };
}


// The library unpacks a stream each time an object names it (a page's content named twice is
// unpacked twice and held as one), so every stream counts as often as it is named. Pictures
// count once: reading text never unpacks them.
class Uses {
  private readonly named = new Map<number, number>();
  private readonly sizes = new Map<number, number>();

  refer(numbers: number[]): void {
    for (const n of numbers) this.named.set(n, (this.named.get(n) ?? 0) + 1);
  }
  sized(number: number | undefined, bytes: number): void {
    if (number !== undefined) this.sizes.set(number, (this.sizes.get(number) ?? 0) + bytes);
  }
  /** What the uses past the first one add. */
  beyondFirst(): number {
    let bytes = 0;
    for (const [number, size] of this.sizes) bytes += Math.max(0, (this.named.get(number) ?? 0) - 1) * size;
    return bytes;
  }
}

// Where the objects of an object stream begin: its first `N` pairs are object numbers and
// offsets from `First`.
function objectStreamStarts(data: Bytes, dict: Dict): ObjectStart[] {
  const count = integerOf(dict.get("N"));
  const first = integerOf(dict.get("First"));
  if (count === undefined || first === undefined) return [];
  const reader = new ValueReader(data, 0, Math.min(first, data.length));
  const starts: ObjectStart[] = [];
  for (let i = 0; i < count; i++) {
    const number = reader.value();
    const offset = reader.value();
    if (number?.kind !== "integer" || offset?.kind !== "integer") break;
    if (first + offset.value >= 0 && first + offset.value < data.length) starts.push({ at: first + offset.value, number: number.value });
  }
  return starts.sort((a, b) => a.at - b.at);
}

function hasEncryptedTrailer(buf: Bytes): boolean {
  const trailers = tokenPositions(buf, "trailer");
  return trailers.some((at, i) => {
    const reader = new ValueReader(buf, at + 7, trailers[i + 1] ?? buf.length);
    const trailer = reader.value();
    return trailer?.kind === "dict" && trailer.entries.has("Encrypt");
  });
}

// Where a stream's data ends for the words inside it: where the library finds its end, at the
// stated length or else at the first "endstream".
function dataSpanEnd(buf: Bytes, start: number, length: number | undefined): number {
  const end = dataEnd(buf, start, length);
  if (end < buf.length) return end;
  const word = [..."endstream"].map((c) => c.charCodeAt(0));
  for (let at = buf.indexOf(word[0], start); at >= 0; at = buf.indexOf(word[0], at + 1)) if (word.every((c, i) => buf[at + i] === c)) return at;
  return buf.length;
}

interface Measuring {
  budget: Budget;
  uses: Uses;
  nesting: number;
}

async function measureStream(buf: Bytes, stream: StreamObject, m: Measuring): Promise<void> {
  const { dict } = stream;
  if (dict.has("Encrypt")) return m.budget.refuse("it is encrypted");
  const stages = stagesOf(dict);
  if (!stages) return m.budget.refuse(UNCHECKABLE);
  const start = dataStart(buf, stream.keyword);
  const data = buf.subarray(start, dataEnd(buf, start, integerOf(dict.get("Length"))));
  const objectStream = dict.has("N") && dict.has("First");
  const { counted, out } = stages.length === 0 ? { counted: 0, out: objectStream ? data : undefined } : await unpack(data, stages, m.budget, objectStream);
  const subtype = dict.get("Subtype");
  // Data left as it is costs its own length at each further use.
  if (!(subtype?.kind === "name" && subtype.name === "Image")) m.uses.sized(stream.number, stages.length === 0 ? data.length : counted);
  if (out && !m.budget.refusal) await measure(out, objectStreamStarts(out, dict), { ...m, nesting: m.nesting + 1 });
}

// A "stream" with no dictionary in front that reads: taken as deflated, the common case, and
// looked into as an object stream; data that does not start as deflated data cannot be checked.
async function measureUnknown(buf: Bytes, keyword: number, m: Measuring): Promise<void> {
  const data = buf.subarray(dataStart(buf, keyword));
  if (!isZlibHeader(data)) return m.budget.refuse(UNCHECKABLE);
  const { out } = await unpack(data, [{ filter: "FlateDecode", paramsUnknown: false }], m.budget, true);
  if (out && !m.budget.refusal) await measure(out, [], { ...m, nesting: m.nesting + 1 });
}

/**
 * Measures the streams of `buf`, whose objects may begin at `starts` (after "obj" in the file,
 * at the offsets an object stream lists): each "stream" that follows a dictionary is unpacked
 * by its filters; one inside a value or inside another stream's data is none.
 */
async function measure(buf: Bytes, starts: ObjectStart[], m: Measuring): Promise<void> {
  const keywords = tokenPositions(buf, "stream");
  if (keywords.length > 0 && m.nesting > MAX_NESTING) return m.budget.refuse(UNCHECKABLE);
  const objects = readObjects(buf, starts);
  if (objects.unreadable || objects.tooMuchWork) return m.budget.refuse(UNCHECKABLE);
  m.uses.refer(objects.references);
  const claimed = new Map<number, StreamObject[]>();
  for (const s of objects.streams) claimed.set(s.keyword, [...(claimed.get(s.keyword) ?? []), s]);
  const dataSpans = objects.streams.map((s): [number, number] => {
    const start = dataStart(buf, s.keyword);
    return [start - 1, dataSpanEnd(buf, start, integerOf(s.dict.get("Length")))];
  });
  const passedOver = new Spans([...objects.covered, ...dataSpans]);
  for (const keyword of keywords) {
    if (m.budget.refusal) return;
    const streams = claimed.get(keyword);
    if (streams) for (const stream of streams) await measureStream(buf, stream, m);
    else if (!passedOver.covers(keyword)) await measureUnknown(buf, keyword, m);
  }
}

export async function checkPdfStreams(file: Bytes): Promise<PdfCheck> {
  // Encrypted streams cannot be measured without their key.
  if (hasEncryptedTrailer(file)) return { ok: false, reason: "it is encrypted" };
  const budget = new Budget();
  const uses = new Uses();
  const starts = tokenPositions(file, "obj").map((at) => ({ at: at + 3, number: objectNumberBefore(file, at) }));
  await measure(file, starts, { budget, uses, nesting: 0 });
  if (!budget.refusal) budget.countAgain(uses.beyondFirst());
  return budget.refusal ? { ok: false, reason: budget.refusal } : { ok: true };
}
