import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { fuzzAssert, fuzzTimeout } from "../../../tests/unit/fuzz";
import { splitWords } from "./words";
import { shellWord } from "./shellQuote.fuzz";

const ERRORS = new Set(["Unterminated single-quoted string", "Unterminated double-quoted string", "Unterminated $'…' string", "A $'…' string gives bytes that are not UTF-8 text"]);

// Text made mostly of what the splitter treats specially, so quotes and escapes meet often.
const shellish = fc.string({ unit: fc.constantFrom("'", '"', "$", "\\", " ", "\t", "\n", "\r", "x", "x", "0", "u", "c", "{", "é", "\u00a0", "\0") });

// Words of any characters, with blanks, quotes and backslashes often.
const wordText = fc.string({ unit: fc.oneof(fc.constantFrom(" ", "\t", "\n", "\r", "\\", "'", '"', "$", "`", "\u00a0", "\u2028", "\0"), fc.string({ unit: "binary", minLength: 1, maxLength: 1 })) });

// A separator between words, as pasted lines have them.
const separator = fc.constantFrom(" ", "\t", "  ", " \\\n", " \\\r\n  ", "\t\\  \n ");

describe("splitWords, fuzzed", () => {
  it(
    "never throws, refuses only with its own texts, and gives no more text than it was given",
    async () => {
      await fuzzAssert(
        fc.property(fc.oneof(shellish, fc.string({ unit: "binary" })), (text) => {
          const got = splitWords(text);
          if (!got.ok) {
            // A line after the command's own that bash runs as a command of its own.
            expect(ERRORS.has(got.error) || /^Line \d+ (starts with|holds a second command) /.test(got.error)).toBe(true);
            return;
          }
          expect(got.words.join("").length).toBeLessThanOrEqual(text.length);
        }),
      );
    },
    fuzzTimeout(),
  );

  it(
    "reads back the words a shell line was quoted from",
    async () => {
      await fuzzAssert(
        fc.property(fc.array(fc.tuple(shellWord(wordText), separator), { maxLength: 8 }), (parts) => {
          const line = parts.map(([{ quoted }, sep]) => quoted + sep).join("");
          expect(splitWords(line)).toEqual({ ok: true, words: parts.map(([{ word }]) => word) });
        }),
      );
    },
    fuzzTimeout(),
  );
});
