// The objects of a PDF (or of an object stream it unpacks) read from every place one may begin,
// as the library may read any of them: which "stream" keywords follow a dictionary and which lie
// inside a value, the objects each one refers to, and whether one could not be read.
import type { Bytes } from "./inflate";
import { ValueReader, type Dict } from "./pdfSyntax";

/** Where an object may begin, and its number when that is known. */
export interface ObjectStart {
  at: number;
  number?: number;
}

/** A dictionary followed by "stream": the stream's object. */
export interface StreamObject {
  keyword: number;
  dict: Dict;
  number?: number;
}

export interface Objects {
  streams: StreamObject[];
  /** Spans read as values: a "stream" inside one is part of a string or a comment there. */
  covered: [number, number][];
  /** Object numbers referred to, once per reference. */
  references: number[];
  /** A dictionary or array that begins at an object's start and does not read. */
  unreadable: boolean;
  /** Reading went past the bound on its work (starts inside starts, over and over). */
  tooMuchWork: boolean;
}

// Every byte is read about once in a well-formed file; starts inside strings read some again.
const WORK_PER_BYTE = 16;
const WORK_ALLOWANCE = 1024 * 1024;

export function readObjects(buf: Bytes, starts: ObjectStart[]): Objects {
  const found: Objects = { streams: [], covered: [], references: [], unreadable: false, tooMuchWork: false };
  const workBound = WORK_PER_BYTE * buf.length + WORK_ALLOWANCE;
  let work = 0;
  for (const start of starts) {
    const reader = new ValueReader(buf, start.at, buf.length);
    const container = reader.opensContainer();
    const value = reader.value();
    work += reader.at - start.at;
    if (work > workBound) return { ...found, tooMuchWork: true };
    for (const n of reader.references) found.references.push(n);
    if (value) {
      found.covered.push([start.at, reader.at]);
      reader.skipSpace();
      const keyword = reader.at;
      if (value.kind === "dict" && reader.takeKeyword("stream")) found.streams.push({ keyword, dict: value.entries, number: start.number });
    } else if (reader.failure === "end") found.covered.push([start.at, buf.length]);
    // A value that is no dictionary or array is nothing the library takes a stream or a
    // reference from; one that is may read there in the library's more forgiving way, even
    // where it looks like a start inside a string.
    else if (container) found.unreadable = true;
  }
  return found;
}

/** Spans of a buffer, asked whether a place lies inside any of them. */
export class Spans {
  private readonly froms: number[] = [];
  // The furthest end of the spans up to each one, in the order of their beginnings.
  private readonly reach: number[] = [];

  constructor(spans: [number, number][]) {
    for (const [from, to] of [...spans].sort((a, b) => a[0] - b[0])) {
      this.froms.push(from);
      this.reach.push(Math.max(to, this.reach.at(-1) ?? to));
    }
  }

  covers(at: number): boolean {
    let low = 0;
    let high = this.froms.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (this.froms[mid] < at) low = mid + 1;
      else high = mid;
    }
    return low > 0 && this.reach[low - 1] > at;
  }
}
