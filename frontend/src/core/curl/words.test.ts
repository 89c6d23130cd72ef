import { describe, expect, it } from "vitest";
import { splitWords } from "./words";

describe("splitWords", () => {
  // Each word as bash reads it (printf '%s' WORD | od -c).
  it.each([
    [`$'a\\tb'`, "a\tb"],
    [`$'\\x41\\101\\u00e9\\U0001F600'`, "AAé😀"],
    [`$'\\cA\\e'`, "\x01\x1b"],
    // \cX keeps the low five bits of X's first byte; \c? is DEL; \c\\ takes both backslashes.
    [`$'\\c"\\c?\\ca\\c['`, "\x02\x7f\x01\x1b"],
    [`$'\\c\\\\x'`, "\x1cx"],
    [`$'\\c\\''`, "\x1c'"],
    [`$'a\\c'`, "a\\c"],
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

  // As bash reads a line: a comment or a control operator ends the command, a redirection and its
  // file are no words of it (checked with bash: the words curl is given).
  it.each<[string, string[], string | undefined]>([
    ["curl u -d @a | jq .", ["curl", "u", "-d", "@a"], "| jq ."],
    ["curl u|jq", ["curl", "u"], "|jq"],
    ["curl u # note -H 'A: 1'", ["curl", "u"], "# note -H 'A: 1'"],
    ["curl u#b", ["curl", "u#b"], undefined],
    ["curl u; echo", ["curl", "u"], "; echo"],
    ["curl u && x || y", ["curl", "u"], "&& x || y"],
    ["curl 'u?a=1'&b=2", ["curl", "u?a=1"], "&b=2"],
    ["curl u &", ["curl", "u"], "&"],
    ["curl u > out.json -H 'A: 1'", ["curl", "u", "-H", "A: 1"], undefined],
    ["curl u 2>/dev/null >>'o' &>x <in -s", ["curl", "u", "-s"], undefined],
    ["curl u 2>&1 | jq", ["curl", "u"], "| jq"],
    ["curl u12>x", ["curl", "u12"], undefined],
    ["curl u <<EOF\n{}\nEOF", ["curl", "u"], "<<EOF\n{}\nEOF"],
    ["curl u <<<'x' -s", ["curl", "u", "-s"], undefined],
    [`curl 'a|b' "c;d" \\&e \\#f`, ["curl", "a|b", "c;d", "&e", "#f"], undefined],
  ])("%j", (text, words, rest) => {
    expect(splitWords(text)).toEqual(rest === undefined ? { ok: true, words } : { ok: true, words, rest });
  });

  // Another shell's line continuation would leave bash with separate commands.
  it.each([
    ["curl u^\r\n-s", "^", "The command is written for the Windows command prompt"],
    ["curl u >", ">", 'The redirection ">" names no file'],
    ["curl u > | jq", ">", 'The redirection ">" names no file'],
  ])("refuses %j by naming %s", (text, option, error) => {
    const got = splitWords(text);
    expect(got).toMatchObject({ ok: false, option });
    if (!got.ok) expect(got.error.startsWith(error)).toBe(true);
  });

  // Braces bash expands into several words (printf '[%s]' shows them), and braces it leaves as written.
  it.each([["x{a,b}"], ["-d {\"a\":1,\"b\":2}"], ["v{1..3}"], ["{a,'b c'}"], ["{a,{b,c}}"], ["{x}{,}"]])("refuses %j by naming the word", (text) => {
    const got = splitWords(`curl -g ${text}`);
    expect(got).toMatchObject({ ok: false });
    if (!got.ok) expect(got.error).toMatch(/^Bash expands the braces of ".*" into several words: put the word in quotes to keep its braces as written$/);
  });
  it.each([["x\\{a,b}", "x{a,b}"], ["'{a,b}'", "{a,b}"], ["{{MODEL}}", "{{MODEL}}"], ["${a,b}", "${a,b}"], ["{a}", "{a}"], ["{a,b", "{a,b"], ["{a..}", "{a..}"], ['"{"a,b}', "{a,b}"]])("keeps the braces of %j", (text, word) => {
    expect(splitWords(`curl ${text}`)).toEqual({ ok: true, words: ["curl", word] });
  });

  it.each([[`$'open`, "Unterminated $'…' string"], [`$'it\\'`, "Unterminated $'…' string"], [`$"open`, "Unterminated double-quoted string"], [`$'\\351'`, "A $'…' string gives bytes that are not UTF-8 text"]])("refuses %s", (text, error) => {
    expect(splitWords(text)).toEqual({ ok: false, error });
  });
});
