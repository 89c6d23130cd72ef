import { describe, expect, it } from "vitest";
import { splitWords } from "./words";

describe("splitWords", () => {
  // Each word as bash reads it (printf '%s' WORD | od -c).
  it.each([
    [`$'a\\tb'`, "a\tb"],
    [`$'\\x41\\101\\u00e9\\U0001F600'`, "AAé😀"],
    [`$'\\cA\\e'`, "\x01\x1b"],
    [`$'\\q\\x'`, "\\q\\x"],
    [`$'\\''`, "'"],
    [`$'a'"b"'c'd`, "abcd"],
    [`$"x \\"y\\" $HOME"`, 'x "y" $HOME'],
    [`pre$'\\n'post`, "pre\npost"],
    [`"it's" '$HOME'`, "it's"],
    // Escapes give bytes, read as UTF-8; a NUL ends the $'…' part.
    [`$'\\xc3\\xa9'`, "é"],
    [`$'\\303\\251'`, "é"],
    [`$'\\xe2\\x82\\xac\\u00e9'`, "€é"],
    [`$'a\\0b'c`, "ac"],
    [`$'\\xef\\xbb\\xbfa'`, "\ufeffa"],
    // A backslash before a line break joins the lines: inside "…" too, not inside '…' or $'…'.
    ['"a\\\nb"', "ab"],
    ['"a\\\r\nb"', "ab"],
    ['"a\\ \nb"', "a\\ \nb"],
    ["ab\\\ncd", "abcd"],
    ["'a\\\nb'", "a\\\nb"],
    ["$'a\\\nb'", "a\\\nb"],
    // Only blanks split words: another Unicode space is part of the word, as in bash.
    ["a\u00a0b\u2028c d", "a\u00a0b\u2028c"],
  ])("%s", (text, word) => {
    const got = splitWords(text);
    expect(got.ok && got.words[0]).toBe(word);
  });

  // A backslash and blanks before a line break still end the word (a pasted line join).
  it("splits at a line join with blanks after the backslash", () => {
    expect(splitWords("a\\  \nb \\\n c")).toEqual({ ok: true, words: ["a", "b", "c"] });
  });

  it.each([[`$'open`, "Unterminated $'…' string"], [`$'it\\'`, "Unterminated $'…' string"], [`$"open`, "Unterminated double-quoted string"], [`$'\\351'`, "A $'…' string gives bytes that are not UTF-8 text"]])("refuses %s", (text, error) => {
    expect(splitWords(text)).toEqual({ ok: false, error });
  });
});
