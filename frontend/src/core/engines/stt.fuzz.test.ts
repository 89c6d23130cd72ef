// The reader of a speech-to-text provider's reply takes whatever the provider sends: it never
// throws (the suite's time-out bounds each run), and never hands back a page, a broken JSON body,
// a blank body or an error answer as the prospect's words. A body typed as text is words,
// whatever it begins with, unless it is one JSON object (read as JSON is) or subtitles (their cues' words).
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { fuzzAssert, fuzzTimeout } from "../../../tests/unit/fuzz";
import { readReply, type SttReply } from "./stt";

const blanks = fc.stringMatching(/^[ \t\r\n]{0,4}$/);
const text = fc.oneof(fc.string(), fc.string({ unit: "binary" }), fc.json(), fc.jsonValue().map((v) => JSON.stringify(v)));
const contentType = fc.option(
  fc.oneof(fc.constantFrom("application/json", "text/plain", "text/html", "TEXT/HTML; charset=utf-8", "application/xml"), fc.string()),
);
const path = fc.oneof(fc.constant(""), fc.constantFrom("text", "DisplayText", "results.channels[0].alternatives[0].transcript", "[0].text"), fc.string());
const status = fc.oneof(fc.integer({ min: 200, max: 299 }), fc.integer({ min: 100, max: 599 }));
const reply = fc.record<SttReply>({ status, statusText: fc.string(), contentType, text });

const isWords = (r: ReturnType<typeof readReply>) => r.ok;
// A reply whose content type says neither text nor page: the reader goes by the body.
const notTyped = (r: SttReply) => !/^\s*(text\/|application\/(x-subrip|xhtml\+xml)\s*(;|$))/i.test(r.contentType ?? "");
const untypedReply = reply.filter(notTyped);
const ok2xx = (r: SttReply) => ({ ...r, status: 200 });
const parses = (t: string) => {
  try {
    JSON.parse(t.trim());
    return true;
  } catch {
    return false;
  }
};

const startsAsPage = fc.tuple(blanks, text).map(([b, t]) => `${b}<${t}`);
const labelledPage = fc.tuple(text, fc.constantFrom("text/html", "Text/HTML; charset=utf-8", "application/xhtml+xml"));
const brokenJson = fc
  .tuple(blanks, fc.jsonValue(), fc.nat())
  .map(([b, v, cut]) => {
    const whole = JSON.stringify({ text: "words", v });
    return b + whole.slice(0, 1 + (cut % (whole.length - 1)));
  })
  .filter((t) => !parses(t));
const errorAnswer = fc
  .tuple(fc.oneof(fc.string({ minLength: 1 }), fc.record({ message: fc.string({ minLength: 1 }) })), fc.dictionary(fc.string(), fc.jsonValue()))
  .map(([error, rest]) => ({ error, rest: Object.fromEntries(Object.entries(rest).filter(([k]) => !["text", "error", "__proto__"].includes(k))) }));
const isObject = (t: string) => parses(t) && /^\{/.test(t.trim());
// No subtitle file is without a timing line.
const maybeSubtitles = (t: string) => t.includes("-->");
const plainText = fc.string().filter((t) => /\S/.test(t) && !parses(t) && !/^[{[<]/.test(t.trim()) && !maybeSubtitles(t));
const textTypes = fc.constantFrom("text/plain", "TEXT/PLAIN; charset=utf-8", "text/vtt", "application/x-subrip");
const jsonObject = fc.oneof(
  fc.dictionary(fc.string(), fc.jsonValue()),
  errorAnswer.map(({ error, rest }) => ({ ...rest, error })),
  fc.record({ text: fc.oneof(fc.string(), fc.jsonValue()) }),
);
const cueWords = fc.stringMatching(/^[A-Za-z0-9][A-Za-z0-9 ,.?!']{0,24}$/).filter((w) => /\S/.test(w));
const timing = (i: number, comma: boolean) => {
  const at = (s: number) => `00:00:${String(s).padStart(2, "0")}${comma ? "," : "."}000`;
  return `${at(i)} --> ${at(i + 1)}`;
};

describe("reading a provider's reply, on any input", () => {
  it(
    "answers a transcript or a failure text, never throws",
    () =>
      fuzzAssert(
        fc.property(reply, path, (r, p) => {
          const result = readReply(r, p);
          if (result.ok) expect(typeof result.text).toBe("string");
          else expect(result.message).toMatch(/\S/);
          if (r.status < 200 || r.status > 299) expect(result).toMatchObject({ ok: false, message: expect.stringMatching(/^HTTP \d+: /) });
        }),
      ),
    fuzzTimeout(),
  );

  it(
    "never gives a body that starts as a page as words",
    () =>
      fuzzAssert(
        fc.property(untypedReply, startsAsPage, path, (r, page, p) => {
          expect(isWords(readReply({ ...ok2xx(r), text: page }, p))).toBe(false);
        }),
      ),
    fuzzTimeout(),
  );

  it(
    "never gives a body labelled as a page as words, JSON included",
    () =>
      fuzzAssert(
        fc.property(reply, labelledPage, path, (r, [body, type], p) => {
          expect(isWords(readReply({ ...ok2xx(r), text: body, contentType: type }, p))).toBe(false);
        }),
      ),
    fuzzTimeout(),
  );

  it(
    "never gives a broken JSON body as words",
    () =>
      fuzzAssert(
        fc.property(untypedReply, brokenJson, (r, body) => {
          expect(isWords(readReply({ ...ok2xx(r), text: body }, "text"))).toBe(false);
        }),
      ),
    fuzzTimeout(),
  );

  it(
    "never gives a body typed as JSON that is no JSON value as words",
    () =>
      fuzzAssert(
        fc.property(text.filter((t) => !parses(t)), fc.constantFrom("application/json", "Application/JSON; charset=utf-8", "application/problem+json"), path, (body, type, p) => {
          expect(isWords(readReply({ status: 200, statusText: "OK", contentType: type, text: body }, p))).toBe(false);
        }),
      ),
    fuzzTimeout(),
  );

  it(
    "gives any body typed as text as the transcript, trimmed, whatever it begins with",
    () =>
      fuzzAssert(
        fc.property(fc.oneof(text, startsAsPage, brokenJson).filter((t) => /\S/.test(t) && !isObject(t) && !maybeSubtitles(t)), textTypes, path, (body, type, p) => {
          expect(readReply({ status: 200, statusText: "OK", contentType: type, text: body }, p)).toEqual({ ok: true, text: body.trim() });
        }),
      ),
    fuzzTimeout(),
  );

  it(
    "reads one JSON object typed as text as it reads it typed as JSON",
    () =>
      fuzzAssert(
        fc.property(jsonObject, blanks, textTypes, path, (object, around, type, p) => {
          const body = around + JSON.stringify(object) + around;
          const asJson = readReply({ status: 200, statusText: "OK", contentType: "application/json", text: body }, p);
          expect(readReply({ status: 200, statusText: "OK", contentType: type, text: body }, p)).toEqual(asJson);
        }),
      ),
    fuzzTimeout(),
  );

  it(
    "never gives a blank body as words",
    () =>
      fuzzAssert(
        fc.property(reply, blanks, path, (r, body, p) => {
          expect(isWords(readReply({ ...ok2xx(r), text: body }, p))).toBe(false);
        }),
      ),
    fuzzTimeout(),
  );

  it(
    "gives a subtitle file its cues' words in order, and nothing else",
    () =>
      fuzzAssert(
        fc.property(
          fc.array(fc.array(cueWords, { minLength: 1, maxLength: 3 }), { minLength: 1, maxLength: 6 }),
          fc.boolean(),
          fc.option(fc.constantFrom("text/plain", "text/vtt", "application/x-subrip", "application/octet-stream")),
          fc.constantFrom("\n", "\r\n"),
          (cues, vtt, type, eol) => {
            const blocks = cues.map((lines, i) => [String(i + 1), timing(i, !vtt), ...lines].join(eol));
            const file = (vtt ? ["WEBVTT", ...blocks] : blocks).join(eol + eol) + eol;
            const want = cues.flat().map((w) => w.trim()).join(" ");
            expect(readReply({ status: 200, statusText: "OK", contentType: type, text: file }, "text")).toEqual({ ok: true, text: want });
          },
        ),
      ),
    fuzzTimeout(),
  );

  it(
    "gives a problem document with nothing at the path as a failure carrying its detail or title",
    () =>
      fuzzAssert(
        fc.property(fc.record({ title: fc.string({ minLength: 1 }), detail: fc.string() }), fc.dictionary(fc.string(), fc.jsonValue()), (problem, rest) => {
          const others = Object.fromEntries(Object.entries(rest).filter(([k]) => !["text", "title", "detail", "__proto__"].includes(k)));
          const result = readReply({ status: 200, statusText: "OK", contentType: "application/problem+json", text: JSON.stringify({ ...others, ...problem }) }, "text");
          expect(result).toEqual({ ok: false, message: `No transcription found: ${problem.detail || problem.title}` });
        }),
      ),
    fuzzTimeout(),
  );

  it(
    "gives an error answer with nothing at the path as a failure carrying its message",
    () =>
      fuzzAssert(
        fc.property(untypedReply, errorAnswer, (r, { error, rest }) => {
          const result = readReply({ ...ok2xx(r), text: JSON.stringify({ ...rest, error }) }, "text");
          const message = typeof error === "string" ? error : error.message;
          expect(result).toEqual({ ok: false, message: `No transcription found: ${message}` });
        }),
      ),
    fuzzTimeout(),
  );

  it(
    "gives any other text as the transcript, trimmed",
    () =>
      fuzzAssert(
        fc.property(plainText, fc.constantFrom("text/plain", null, "application/octet-stream"), path, (body, type, p) => {
          expect(readReply({ status: 200, statusText: "OK", contentType: type, text: body }, p)).toEqual({ ok: true, text: body.trim() });
        }),
      ),
    fuzzTimeout(),
  );
});
