// Splits a pasted command line into words the way a POSIX shell reads its quotes: '…' literal,
// "…" with \ before " \ $ ` taken away, $'…' with C escapes (as docs write a body holding a
// quote), $"…" like "…". No expansion is done: $NAME stays as written.

export type Words = { ok: true; words: string[] } | { ok: false; error: string };

// A backslash ending a line joins it to the next, also with blanks after it (invisible in a pasted
// command); left alone between blanks it is no word either.
const LINE_JOIN = /\\[ \t]*\r?\n/g;

const SIMPLE_ESCAPES: Record<string, string> = {
  a: "\x07",
  b: "\b",
  e: "\x1b",
  E: "\x1b",
  f: "\f",
  n: "\n",
  r: "\r",
  t: "\t",
  v: "\v",
  "\\": "\\",
  "'": "'",
  '"': '"',
  "?": "?",
};

const isBlank = (c: string) => /\s/.test(c);

/** Reads the $'…' body starting after its opening quote; answers the text and the index after the closing quote. */
function readAnsiC(text: string, start: number): { value: string; end: number } | undefined {
  let out = "";
  let i = start;
  const digits = (from: number, max: number, pattern: RegExp): string => {
    let d = "";
    while (d.length < max && from + d.length < text.length && pattern.test(text[from + d.length])) d += text[from + d.length];
    return d;
  };
  while (i < text.length) {
    const c = text[i];
    if (c === "'") return { value: out, end: i + 1 };
    if (c !== "\\" || i + 1 >= text.length) {
      out += c;
      i++;
      continue;
    }
    const e = text[i + 1];
    if (e in SIMPLE_ESCAPES) {
      out += SIMPLE_ESCAPES[e];
      i += 2;
    } else if (/[0-7]/.test(e)) {
      const d = digits(i + 1, 3, /[0-7]/);
      out += String.fromCharCode(parseInt(d, 8) & 0xff);
      i += 1 + d.length;
    } else if (e === "x" || e === "u" || e === "U") {
      const d = digits(i + 2, e === "x" ? 2 : e === "u" ? 4 : 8, /[0-9a-fA-F]/);
      const code = d === "" ? NaN : parseInt(d, 16);
      if (Number.isNaN(code) || code > 0x10ffff) {
        // No digits (or past Unicode): the shell keeps the text as written.
        out += "\\" + e + d;
      } else out += String.fromCodePoint(code);
      i += 2 + d.length;
    } else if (e === "c" && i + 2 < text.length) {
      out += String.fromCharCode(text[i + 2].toUpperCase().charCodeAt(0) ^ 0x40);
      i += 3;
    } else {
      out += "\\" + e;
      i += 2;
    }
  }
  return undefined;
}

/** Reads the "…" body starting after its opening quote. */
function readDoubleQuoted(text: string, start: number): { value: string; end: number } | undefined {
  let out = "";
  let i = start;
  while (i < text.length) {
    const d = text[i];
    if (d === '"') return { value: out, end: i + 1 };
    if (d === "\\" && i + 1 < text.length && '"\\$`'.includes(text[i + 1])) {
      out += text[i + 1];
      i += 2;
      continue;
    }
    out += d;
    i++;
  }
  return undefined;
}

export function splitWords(source: string): Words {
  const text = source.replace(LINE_JOIN, " ");
  const words: string[] = [];
  let i = 0;
  const n = text.length;
  while (i < n) {
    while (i < n && isBlank(text[i])) i++;
    if (i >= n) break;
    if (text[i] === "\\" && (i + 1 === n || isBlank(text[i + 1]))) {
      i++;
      continue;
    }
    let cur = "";
    while (i < n && !isBlank(text[i])) {
      const c = text[i];
      if (c === "'") {
        const end = text.indexOf("'", i + 1);
        if (end < 0) return { ok: false, error: "Unterminated single-quoted string" };
        cur += text.slice(i + 1, end);
        i = end + 1;
      } else if (c === "$" && text[i + 1] === "'") {
        const read = readAnsiC(text, i + 2);
        if (!read) return { ok: false, error: "Unterminated $'…' string" };
        cur += read.value;
        i = read.end;
      } else if (c === '"' || (c === "$" && text[i + 1] === '"')) {
        const read = readDoubleQuoted(text, c === '"' ? i + 1 : i + 2);
        if (!read) return { ok: false, error: "Unterminated double-quoted string" };
        cur += read.value;
        i = read.end;
      } else if (c === "\\" && i + 1 < n) {
        cur += text[i + 1];
        i += 2;
      } else {
        cur += c;
        i++;
      }
    }
    words.push(cur);
  }
  return { ok: true, words };
}
