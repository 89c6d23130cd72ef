// Splits a pasted command line into words the way bash reads its quotes: '…' literal, "…" with
// \ before " \ $ ` and a line break taken away, $'…' with C escapes (as docs write a body holding
// a quote), $"…" like "…". No expansion is done: $NAME stays as written. As in bash, the command
// ends at a comment or at a control operator (| ; & && ||), and a redirection with its file is
// no word of it.

/** `rest`: the text from where the command ended, when something follows it. */
export type Words = { ok: true; words: string[]; rest?: string } | { ok: false; error: string; option?: string };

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
    } else if (e === "c" && i + 2 < text.length && text[i + 2] !== "'") {
      i += 2 + controlEscape(text, i + 2, put);
    } else {
      putText("\\" + e);
      i += 2;
    }
  }
  return { error: "Unterminated $'…' string" };
}

/**
 * \cX as bash reads it: the first byte of X with the upper-case bits taken away (`\c?` is DEL),
 * its other bytes as they are. A backslash X is taken with the character it escapes: a second
 * backslash is dropped, a quote is kept. Answers how much text after the "\c" was read.
 */
function controlEscape(text: string, at: number, put: (...b: number[]) => void): number {
  const cp = text.codePointAt(at)!;
  const [first, ...others] = utf8.encode(String.fromCodePoint(cp));
  const upper = first >= 0x61 && first <= 0x7a ? first - 0x20 : first;
  put(first === 0x3f ? 0x7f : upper & 0x1f, ...others);
  let used = cp > 0xffff ? 2 : 1;
  if (first === 0x5c && (text[at + 1] === "\\" || text[at + 1] === "'")) {
    if (text[at + 1] === "'") put(0x27);
    used++;
  }
  return used;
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

// Control operators end the command; redirections take the next word as their file. "&>" is a
// redirection, not "&". A here-document ("<<") takes the lines after it, so it ends the command.
const CONTROL = /\|\||\|&|\||&&|;;&?|;&|;|&(?!>)/y;
const REDIRECTION = /&>>?|>&|<&|>>|>\||<<<|<>|>|</y;
const HERE_DOCUMENT = /<<-?/y;
// Characters that end an unquoted word.
const isOperatorChar = (c: string) => c === "|" || c === "&" || c === ";" || c === "<" || c === ">";

// A line continued the way another shell continues it would be read by bash as separate commands.
const OTHER_SHELLS: [RegExp, string, string][] = [
  [/\^[ \t]*\r?\n/y, "^", "The command is written for the Windows command prompt, which goes on to the next line after a ^ at the end of a line: write it as bash reads it, ending such lines with \\"],
  [/`[ \t]*\r?\n/y, "`", "The command is written for PowerShell, which goes on to the next line after a ` at the end of a line: write it as bash reads it, ending such lines with \\"],
];

/** `unquoted`: the word with every quoted or escaped character written as "q", so only what bash may expand stays. */
type WordRead = { word: string; end: number; unquoted: string } | { error: string; option?: string };

/** Reads one word starting at `i` (not at a blank or an operator), as bash joins its quoted and unquoted parts. */
function readWord(text: string, start: number): WordRead {
  const n = text.length;
  let i = start;
  let cur = "";
  let unquoted = "";
  const quoted = (value: string) => {
    cur += value;
    unquoted += "q".repeat(value.length);
  };
  while (i < n && !isBlank(text[i]) && !isOperatorChar(text[i])) {
    const c = text[i];
    for (const [pattern, option, error] of OTHER_SHELLS) if (matchAt(pattern, text, i)) return { error, option };
    if (c === "'") {
      const end = text.indexOf("'", i + 1);
      if (end < 0) return { error: "Unterminated single-quoted string" };
      quoted(text.slice(i + 1, end));
      i = end + 1;
    } else if (c === "$" && text[i + 1] === "'") {
      const read = readAnsiC(text, i + 2);
      if ("error" in read) return read;
      quoted(read.value);
      i = read.end;
    } else if (c === '"' || (c === "$" && text[i + 1] === '"')) {
      const read = readDoubleQuoted(text, c === '"' ? i + 1 : i + 2);
      if ("error" in read) return read;
      quoted(read.value);
      i = read.end;
    } else if (c === "\\") {
      const join = matchAt(JOIN, text, i);
      const afterBlanks = join ? 0 : matchAt(JOIN_AFTER_BLANKS, text, i);
      if (join) i += join;
      else if (afterBlanks) return { word: cur, end: i + afterBlanks, unquoted };
      else if (i + 1 < n) {
        const cp = text.codePointAt(i + 1)!;
        quoted(String.fromCodePoint(cp));
        i += cp > 0xffff ? 3 : 2;
      } else {
        cur += c;
        unquoted += c;
        i++;
      }
    } else {
      cur += c;
      unquoted += c;
      i++;
    }
  }
  return { word: cur, end: i, unquoted };
}

const SEQUENCE = /^\{(-?\d+|[A-Za-z])\.\.(-?\d+|[A-Za-z])(\.\.-?\d+)?\}$/;

/** Whether bash expands braces in a word ("{a,b}", "{1..3}", not "${x}", "{{MODEL}}" or "{a}"), given its unquoted characters. */
export function expandsBraces(unquoted: string): boolean {
  for (let i = 0; i < unquoted.length; i++) {
    if (unquoted[i] !== "{" || unquoted[i - 1] === "$") continue;
    let depth = 0;
    let comma = false;
    for (let j = i; j < unquoted.length; j++) {
      const c = unquoted[j];
      if (c === "{") depth++;
      else if (c === "," && depth === 1) comma = true;
      else if (c === "}" && --depth === 0) {
        if (comma || SEQUENCE.test(unquoted.slice(i, j + 1))) return true;
        break;
      }
    }
  }
  return false;
}

/**
 * What follows a line break that ends the command: nothing (blank lines, comments), or the
 * refusal of the word that starts the next command, as bash runs each line on its own.
 */
function afterLineEnd(text: string, at: number): Words | undefined {
  const lines = text.slice(at + 1).split("\n");
  const index = lines.findIndex((l) => l.trim() !== "" && !l.trim().startsWith("#"));
  if (index < 0) {
    const rest = text.slice(at + 1).trim();
    return rest === "" ? undefined : { ok: true, words: [], rest };
  }
  const lineNumber = text.slice(0, at).split("\n").length + 1 + index;
  const line = lines[index];
  const start = line.length - line.trimStart().length;
  const read = readWord(line, start);
  const word = "error" in read || read.word === "" ? line.trim() : read.word;
  if (word.startsWith("-")) {
    return {
      ok: false,
      option: word,
      error: `Line ${lineNumber} starts with "${word}", which bash runs as a command of its own, apart from curl: end the line before it with \\ to go on with the command`,
    };
  }
  return { ok: false, option: word, error: `Line ${lineNumber} holds a second command ("${word}"), which bash runs after curl: a provider template is one curl command` };
}

export function splitWords(text: string): Words {
  const words: string[] = [];
  let i = 0;
  const n = text.length;
  // After a redirection, the word read next is its file, not a word of the command.
  let redirection: string | undefined;
  while (i < n) {
    // A line break ends the command once it has begun, as a ";" does.
    while (i < n && isBlank(text[i]) && !(text[i] === "\n" && words.length > 0)) i++;
    if (i >= n) break;
    if (text[i] === "\n") {
      if (redirection !== undefined) break;
      const after = afterLineEnd(text, i);
      if (after === undefined || !after.ok) return after ?? { ok: true, words };
      return { ok: true, words, rest: after.rest };
    }
    // A join between words, or a backslash left alone between blanks: no word.
    const between = matchAt(JOIN, text, i) || matchAt(JOIN_AFTER_BLANKS, text, i);
    if (between) {
      i += between;
      continue;
    }
    if (text[i] === "\\" && (i + 1 === n || isBlank(text[i + 1]))) {
      i++;
      continue;
    }
    const ends = text[i] === "#" || matchAt(CONTROL, text, i) > 0 || (matchAt(HERE_DOCUMENT, text, i) > 0 && !text.startsWith("<<<", i));
    if (redirection !== undefined && (ends || isOperatorChar(text[i]))) break;
    if (ends) return { ok: true, words, rest: text.slice(i).trim() };
    const operator = matchAt(REDIRECTION, text, i);
    if (operator) {
      redirection = text.slice(i, i + operator);
      i += operator;
      continue;
    }
    const read = readWord(text, i);
    if ("error" in read) return { ok: false, ...read };
    if (expandsBraces(read.unquoted)) {
      return { ok: false, option: read.word, error: `Bash expands the braces of "${read.word}" into several words: put the word in quotes to keep its braces as written` };
    }
    // Digits just before a redirection name the stream it redirects ("2>/dev/null").
    const isStreamNumber = redirection === undefined && /^[0-9]+$/.test(text.slice(i, read.end)) && (text[read.end] === "<" || text[read.end] === ">");
    if (redirection === undefined && !isStreamNumber) words.push(read.word);
    redirection = undefined;
    i = read.end;
  }
  if (redirection !== undefined) return { ok: false, option: redirection, error: `The redirection "${redirection}" names no file` };
  return { ok: true, words };
}
