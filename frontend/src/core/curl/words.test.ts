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
  ])("%s", (text, word) => {
    const got = splitWords(text);
    expect(got.ok && got.words[0]).toBe(word);
  });

  it.each([[`$'open`, "Unterminated $'…' string"], [`$'it\\'`, "Unterminated $'…' string"], [`$"open`, "Unterminated double-quoted string"]])("refuses %s", (text, error) => {
    expect(splitWords(text)).toEqual({ ok: false, error });
  });
});
