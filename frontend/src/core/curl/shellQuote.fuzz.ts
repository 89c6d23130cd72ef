// Quotes a word as a shell line writes it, in one of the ways bash reads back as that word; for
// the fuzz tests of the word splitter and the curl parser.
import fc from "fast-check";

const utf8 = new TextEncoder();

const single = (w: string) => "'" + w.replace(/'/g, `'\\''`) + "'";
const double = (w: string) => '"' + w.replace(/["\\$`]/g, (c) => "\\" + c) + '"';
/** $'…' with every character not plain ASCII as \xHH bytes, or as \u; a NUL would end it, so none is written. */
const ansiC = (w: string, unicode: boolean) =>
  "$'" +
  Array.from(w)
    .map((c) => {
      if (/^[A-Za-z0-9 _.,:=@/-]$/.test(c)) return c;
      if (unicode) return "\\U" + c.codePointAt(0)!.toString(16).padStart(8, "0");
      return Array.from(utf8.encode(c), (b) => "\\x" + b.toString(16).padStart(2, "0")).join("");
    })
    .join("") +
  "'";
/**
 * Every character behind a backslash; a line break cannot be (it would join lines), so it is quoted.
 */
const escaped = (w: string) =>
  w === ""
    ? "''"
    : Array.from(w)
        .map((c) => (c === "\n" ? "'\n'" : "\\" + c))
        .join("");

type Style = "single" | "double" | "escaped" | "ansiBytes" | "ansiUnicode";
const STYLES: Style[] = ["single", "double", "escaped", "ansiBytes", "ansiUnicode"];

function quote(piece: string, style: Style): string {
  // A NUL would end a $'…' string.
  if ((style === "ansiBytes" || style === "ansiUnicode") && piece.includes("\0")) style = "single";
  switch (style) {
    case "single":
      return single(piece);
    case "double":
      return double(piece);
    case "escaped":
      return escaped(piece);
    case "ansiBytes":
      return ansiC(piece, false);
    case "ansiUnicode":
      return ansiC(piece, true);
  }
}

/** Quotes a word as pieces, each its own way, written one after another. */
export function quoteWord(pieces: [string, Style][]): string {
  const quoted = pieces.length === 0 ? "''" : pieces.map(([p, style]) => quote(p, style)).join("");
  // A backslash and a blank starting a word are read as a lost line join, not an escaped blank.
  return /^\\[ \t\r]/.test(quoted) ? "''" + quoted : quoted;
}

/** A word (of the given characters) and a shell spelling of it. */
export function shellWord(text: fc.Arbitrary<string> = fc.string({ unit: "binary" })): fc.Arbitrary<{ word: string; quoted: string }> {
  return fc.array(fc.tuple(text, fc.constantFrom(...STYLES)), { maxLength: 3 }).map((pieces) => ({ word: pieces.map(([p]) => p).join(""), quoted: quoteWord(pieces) }));
}

/** A whole line of the given words: each quoted some way, joined by blanks or line joins. */
export function shellLine(words: string[]): fc.Arbitrary<string> {
  return fc
    .tuple(...words.map(() => fc.tuple(fc.constantFrom(...STYLES), fc.constantFrom(" ", "\t", " \\\n  ", " \\\r\n"))))
    .map((parts) => parts.map(([style, sep], i) => quoteWord([[words[i], style]]) + sep).join(""));
}
