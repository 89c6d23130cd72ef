// PDF values read as the PDF library's lexer and parser read them, as far as measuring a file
// needs: dictionaries, arrays, names, integers and references; everything else is only passed
// over. A value that cannot be read says why, so a reader that gave up is never taken for one
// that found nothing.
import type { Bytes } from "./inflate";

export const isWhite = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09 || c === 0x0c || c === 0x00;
const DELIMITERS = new Set([..."()<>[]{}/%"].map((c) => c.charCodeAt(0)));
export const isRegular = (c: number) => !isWhite(c) && !DELIMITERS.has(c);
const isDigit = (c: number) => c >= 0x30 && c <= 0x39;

/** Where `word` stands as a whole token (nothing regular right before or after it). */
export function tokenPositions(buf: Bytes, word: string): number[] {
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

export type PdfValue =
  | { kind: "dict"; entries: Map<string, PdfValue> }
  | { kind: "array"; items: PdfValue[] }
  | { kind: "name"; name: string }
  | { kind: "integer"; value: number }
  | { kind: "ref"; number: number }
  | { kind: "other" }; // strings, real numbers, true, false, null

export type Dict = Map<string, PdfValue>;

/**
 * Why a value could not be read: the input ended inside it; it is not well formed here; or it
 * goes past what this reader follows (nesting, a keyword longer than the library allows).
 */
export type ReadFailure = "end" | "malformed" | "bound";

const OTHER: PdfValue = { kind: "other" };
const MAX_VALUE_DEPTH = 64;
// Longer keywords the library refuses; longer names it keeps, but none of them is one looked for.
const MAX_TOKEN = 128;
// Beyond this many digits an integer is no length, count or object number anything here uses.
const MAX_INTEGER_DIGITS = 15;

/** Values read from `at`, never past `end`; a value that is not there says why in `failure`. */
export class ValueReader {
  failure?: ReadFailure;
  /** The objects referred to by the values read, once per reference. */
  readonly references: number[] = [];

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

  /** Whether the value next is a dictionary or an array: one whose entries may name streams. */
  opensContainer(): boolean {
    const at = this.at;
    this.skipSpace();
    const opens = this.at < this.end && (this.buf[this.at] === 0x5b || this.startsWith("<<"));
    this.at = at;
    return opens;
  }

  startsWith(word: string): boolean {
    if (this.at + word.length > this.end) return false;
    for (let i = 0; i < word.length; i++) if (this.buf[this.at + i] !== word.charCodeAt(i)) return false;
    return true;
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
    if (depth > MAX_VALUE_DEPTH) return this.fail("bound");
    this.skipSpace();
    if (this.at >= this.end) return this.fail("end");
    const c = this.buf[this.at];
    if (this.startsWith("<<")) return this.dict(depth);
    if (c === 0x3c) return this.skipPast(0x3e) ? OTHER : this.fail("end"); // a hex string
    if (c === 0x28) return this.literalString() ? OTHER : this.fail("end");
    if (c === 0x5b) return this.array(depth);
    if (c === 0x2f) return { kind: "name", name: this.name() };
    if (!isRegular(c)) return this.fail("malformed");
    const from = this.at;
    const integer = this.integer();
    if (integer !== undefined) return this.integerOrRef(integer);
    const token = this.regularRun();
    if (this.at - from > MAX_TOKEN) return this.isNumberRun(from) ? OTHER : this.fail("bound");
    if (/^[+-]?(\d+\.\d*|\.\d+)$/.test(token) || token === "true" || token === "false" || token === "null") return OTHER;
    return this.fail("malformed");
  }

  private fail(why: ReadFailure): undefined {
    this.failure ??= why;
    return undefined;
  }

  private text(from: number, to: number): string {
    return String.fromCharCode(...this.buf.subarray(from, to));
  }

  // The token's text; a long one (binary data, say) is no token this reader knows.
  private regularRun(): string {
    const from = this.at;
    while (this.at < this.end && isRegular(this.buf[this.at])) this.at++;
    return this.at - from > MAX_TOKEN ? "" : this.text(from, this.at);
  }

  // A real number of any length: digits around at most one point.
  private isNumberRun(from: number): boolean {
    let points = 0;
    for (let i = from; i < this.at; i++) {
      const c = this.buf[i];
      if (c === 0x2e) points++;
      else if (!isDigit(c) && !(i === from && (c === 0x2b || c === 0x2d))) return false;
    }
    return points <= 1;
  }

  // An integer token of any length, taken; leading zeros count for nothing, as in the library.
  private integer(): number | undefined {
    let at = this.at;
    const sign = this.buf[at] === 0x2d ? -1 : 1;
    if (this.buf[at] === 0x2b || this.buf[at] === 0x2d) at++;
    const digitsFrom = at;
    while (at < this.end && this.buf[at] === 0x30) at++;
    const significant = at;
    while (at < this.end && isDigit(this.buf[at])) at++;
    if (at === digitsFrom || (at < this.end && isRegular(this.buf[at]))) return undefined;
    this.at = at;
    const digits = at - significant;
    return sign * (digits === 0 ? 0 : digits > MAX_INTEGER_DIGITS ? Infinity : Number(this.text(significant, at)));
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
      if (this.at >= this.end) return this.fail("end");
      if (this.buf[this.at] !== 0x2f) return this.fail("malformed");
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
    if (this.integer() !== undefined && this.takeKeyword("R")) {
      this.references.push(value);
      return { kind: "ref", number: value };
    }
    this.at = after;
    return { kind: "integer", value };
  }
}

/** The object number written before the "obj" at `keyword` ("12 0 obj"), if it is there. */
export function objectNumberBefore(buf: Bytes, keyword: number): number | undefined {
  let at = keyword;
  const integerBack = (): number | undefined => {
    while (at > 0 && isWhite(buf[at - 1])) at--;
    const to = at;
    while (at > 0 && isDigit(buf[at - 1])) at--;
    return to > at && to - at <= MAX_INTEGER_DIGITS ? Number(String.fromCharCode(...buf.subarray(at, to))) : undefined;
  };
  return integerBack() === undefined ? undefined : integerBack();
}
