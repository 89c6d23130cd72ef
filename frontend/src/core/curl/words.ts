// Splits a pasted command line into words the way bash reads its quotes: '…' literal, "…" with
// \ before " \ $ ` and a line break taken away, $'…' with C escapes (as docs write a body holding
// a quote), $"…" like "…". No expansion is done: $NAME stays as written.

export type Words = { ok: true; words: string[] } | { ok: false; error: string };

// A backslash before a line break joins the lines. With blanks between them (invisible in a
// pasted command) it still ends the word, as the user meant a line join, not an escaped blank.
const JOIN = /\\\r?\n/y;
const JOIN_AFTER_BLANKS = /\\[ \t]+\r?\n/y;

/** The length of the match of a sticky `pattern` at `at`, or 0. */
function matchAt(pattern: RegExp, text: string, at: number): number {
  pattern.lastIndex = at;
  const m = pattern.exec(text);
  return m ? m[0].length : 0;
}

const SIMPLE_ESCAPES: Record<string, number> = {
  a: 0x07,
  b: 0x08,
  e: 0x1b,
  E: 0x1b,
  f: 0x0c,
  n: 0x0a,
  r: 0x0d,
  t: 0x09,
  v: 0x0b,
  "\\": 0x5c,
  "'": 0x27,
  '"': 0x22,
  "?": 0x3f,
};

// The shell's blanks, and a carriage return (a line pasted from Windows); other Unicode spaces
// belong to the word, as in bash.
const isBlank = (c: string) => c === " " || c === "\t" || c === "\n" || c === "\r";

const utf8 = new TextEncoder();
// A byte order mark is text the user wrote, not a mark to drop.
const strictUtf8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

type Read = { value: string; end: number } | { error: string };

/**
 * Reads the $'…' body starting after its opening quote. Escapes give bytes, as in bash ("\xc3\xa9"
 * is one "é"), so the text is put together as bytes and read as UTF-8 at the end; a NUL ends it.
 */
function readAnsiC(text: string, start: number): Read {
  const bytes: number[] = [];
  let ended = false;
  const put = (...b: number[]) => {
    if (ended) return;
    const nul = b.indexOf(0);
    if (nul >= 0) {
      bytes.push(...b.slice(0, nul));
      ended = true;
    } else bytes.push(...b);
  };
  const putText = (s: string) => put(...utf8.encode(s));
  const digits = (from: number, max: number, pattern: RegExp): string => {
    let d = "";
    while (d.length < max && from + d.length < text.length && pattern.test(text[from + d.length])) d += text[from + d.length];
    return d;
  };
  let i = start;
  while (i < text.length) {
    const c = text[i];
    if (c === "'") {
      try {
        return { value: strictUtf8.decode(new Uint8Array(bytes)), end: i + 1 };
      } catch {
        return { error: "A $'…' string gives bytes that are not UTF-8 text" };
      }
    }
    if (c !== "\\" || i + 1 >= text.length) {
      const cp = text.codePointAt(i)!;
      putText(String.fromCodePoint(cp));
      i += cp > 0xffff ? 2 : 1;
      continue;
    }
    const e = text[i + 1];
    if (e in SIMPLE_ESCAPES) {
      put(SIMPLE_ESCAPES[e]);
      i += 2;
    } else if (/[0-7]/.test(e)) {
      const d = digits(i + 1, 3, /[0-7]/);
      put(parseInt(d, 8) & 0xff);
      i += 1 + d.length;
    } else if (e === "x" || e === "u" || e === "U") {
      const d = digits(i + 2, e === "x" ? 2 : e === "u" ? 4 : 8, /[0-9a-fA-F]/);
      const code = d === "" ? NaN : parseInt(d, 16);
      // No digits (or past Unicode): the shell keeps the text as written.
      if (Number.isNaN(code) || code > 0x10ffff) putText("\\" + e + d);
      else if (e === "x") put(code);
      else put(...utf8.encode(String.fromCodePoint(code)));
      i += 2 + d.length;
    } else if (e === "c" && i + 2 < text.length) {
      put(text[i + 2].toUpperCase().charCodeAt(0) ^ 0x40);
      i += 3;
    } else {
      putText("\\" + e);
      i += 2;
    }
  }
  return { error: "Unterminated $'…' string" };
}

/** Reads the "…" body starting after its opening quote. */
function readDoubleQuoted(text: string, start: number): Read {
  let out = "";
  let i = start;
  while (i < text.length) {
    const d = text[i];
    if (d === '"') return { value: out, end: i + 1 };
    if (d === "\\") {
      const join = matchAt(JOIN, text, i);
      if (join) {
        i += join;
        continue;
      }
      if (i + 1 < text.length && '"\\$`'.includes(text[i + 1])) {
        out += text[i + 1];
        i += 2;
        continue;
      }
    }
    out += d;
    i++;
  }
  return { error: "Unterminated double-quoted string" };
}

export function splitWords(text: string): Words {
  const words: string[] = [];
  let i = 0;
  const n = text.length;
  const joinAt = (at: number) => matchAt(JOIN, text, at);
  const joinAfterBlanksAt = (at: number) => matchAt(JOIN_AFTER_BLANKS, text, at);
  while (i < n) {
    while (i < n && isBlank(text[i])) i++;
    if (i >= n) break;
    // A join between words, or a backslash left alone between blanks: no word.
    const between = joinAt(i) || joinAfterBlanksAt(i);
    if (between) {
      i += between;
      continue;
    }
    if (text[i] === "\\" && (i + 1 === n || isBlank(text[i + 1]))) {
      i++;
      continue;
    }
    let cur = "";
    let ended = false;
    while (i < n && !isBlank(text[i]) && !ended) {
      const c = text[i];
      if (c === "'") {
        const end = text.indexOf("'", i + 1);
        if (end < 0) return { ok: false, error: "Unterminated single-quoted string" };
        cur += text.slice(i + 1, end);
        i = end + 1;
      } else if (c === "$" && text[i + 1] === "'") {
        const read = readAnsiC(text, i + 2);
        if ("error" in read) return { ok: false, error: read.error };
        cur += read.value;
        i = read.end;
      } else if (c === '"' || (c === "$" && text[i + 1] === '"')) {
        const read = readDoubleQuoted(text, c === '"' ? i + 1 : i + 2);
        if ("error" in read) return { ok: false, error: read.error };
        cur += read.value;
        i = read.end;
      } else if (c === "\\") {
        const join = joinAt(i);
        const afterBlanks = join ? 0 : joinAfterBlanksAt(i);
        if (join) i += join;
        else if (afterBlanks) {
          i += afterBlanks;
          ended = true;
        } else if (i + 1 < n) {
          const cp = text.codePointAt(i + 1)!;
          cur += String.fromCodePoint(cp);
          i += cp > 0xffff ? 3 : 2;
        } else {
          cur += c;
          i++;
        }
      } else {
        cur += c;
        i++;
      }
    }
    words.push(cur);
  }
  return { ok: true, words };
}
