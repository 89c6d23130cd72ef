import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { fuzzAssert, fuzzTimeout } from "../../../tests/unit/fuzz";
import { parseCurl, type JsonValue } from "./parser";
import { shellLine } from "./shellQuote.fuzz";

const chars = (set: string, min = 1, max = 8) => fc.string({ unit: fc.constantFrom(...set), minLength: min, maxLength: max });
const ALNUM = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

const host = fc.oneof(
  fc.array(chars("abcdefghijklmnopqrstuvwxyz0123456789"), { maxLength: 2 }).map((l) => [...l, "example"].join(".")),
  chars("abcdefghijklmnopqrstuvwxyz").map((l) => `{{REGION}}.${l}.example`),
  fc.constant("127.0.0.1"),
  fc.constant("[::1]"),
);
const port = fc.option(fc.integer({ min: 1, max: 65535 }).map((p) => `:${p}`), { nil: "" });
const path = fc.array(fc.oneof(chars(ALNUM + "-._~!$'()*+,;=:@"), fc.constant("{{MODEL}}")), { maxLength: 4 }).map((s) => s.map((x) => "/" + x).join(""));
const uniqueBy = <T,>(arb: fc.Arbitrary<T>, key: (t: T) => string, max: number) => fc.uniqueArray(arb, { selector: key, maxLength: max });
// A name may come twice, and be a number (which an object would put first).
const queryName = fc.oneof(chars(ALNUM + "_.-"), chars("0123456789", 1, 2), fc.constantFrom("a", "u1"));
const queryPairs = fc.array(fc.tuple(queryName, chars(ALNUM + "-._~+%2B", 0)), { maxLength: 4 });

/** Header values as users write them: any printable text (other spaces too), blanks inside but not around it. */
const headerValue = fc.string({ unit: "grapheme", minLength: 1, maxLength: 20 }).filter((v) => !Array.from(v).some((c) => c.charCodeAt(0) < 0x20 || c === "\x7f") && v.replace(/^[ \t]+|[ \t]+$/g, "") === v);
const headers = uniqueBy(fc.tuple(chars(ALNUM + "-"), headerValue), ([n]) => n.toLowerCase(), 4);

const jsonText = fc.jsonValue({ maxDepth: 3 }).map((v) => JSON.stringify(v));
const body = fc.tuple(fc.constantFrom("-d", "--data", "--data-raw", "--data-binary", "--json", "-d="), jsonText);
const formValue = fc.string({ unit: "grapheme", maxLength: 12 }).filter((v) => !v.startsWith("@") && !v.startsWith("<"));
const form = fc.array(fc.tuple(fc.constantFrom("-F", "--form", "--form-string", "-F="), chars(ALNUM + "_"), formValue), { minLength: 1, maxLength: 3 });

const command = fc.record({
  scheme: fc.constantFrom("http", "https"),
  host,
  port,
  path,
  query: fc.option(queryPairs, { nil: undefined }),
  // --url-query pairs: names that may be the URL's own or come twice, any content.
  urlQuery: fc.array(fc.tuple(fc.oneof(chars("0123456789", 1, 2), chars("0123456789", 1, 1).map((n) => "u" + n)), fc.string({ unit: "grapheme", maxLength: 10 })), { maxLength: 3 }),
  bearer: fc.option(fc.string({ unit: "grapheme", maxLength: 10 }), { nil: undefined }),
  headers,
  payload: fc.oneof(fc.constant(undefined), body.map((b) => ({ body: b })), form.map((f) => ({ form: f }))),
  method: fc.option(chars("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), { nil: undefined }),
  flags: fc.subarray(["-s", "-S", "-L", "-k", "--compressed", "--no-buffer", "-sSL"]),
  urlOption: fc.boolean(),
  order: fc.infiniteStream(fc.integer()),
});

type Command = typeof command extends fc.Arbitrary<infer T> ? T : never;

/** The option words of a command (an option written "-d=" takes its value attached), shuffled, and what the parse must give. */
function build(c: Command) {
  const url = `${c.scheme}://${c.host}${c.port}${c.path}` + (c.query ? "?" + c.query.map(([n, v]) => `${n}=${v}`).join("&") : "");
  // Each group of words, with the form field it gives (fields keep the order they are written in).
  const groups: { words: string[]; field?: string; query?: [string, string] }[] = [{ words: c.urlOption ? ["--url", url] : [url] }, ...c.flags.map((f) => ({ words: [f] }))];
  const opt = (name: string, value: string) => (name.endsWith("=") ? [name.slice(0, -1) + value] : [name, value]);
  for (const [n, v] of c.headers) groups.push({ words: opt("-H", `${n}: ${v}`) });
  for (const [n, v] of c.urlQuery) groups.push({ words: ["--url-query", `${n}=${v}`], query: [n, v] });
  if (c.bearer !== undefined) groups.push({ words: ["--oauth2-bearer", c.bearer] });
  if (c.method) groups.push({ words: opt("-X", c.method) });
  const header: Record<string, string> = Object.fromEntries(c.headers);
  let data: JsonValue | undefined;
  if (c.payload && "body" in c.payload) {
    const [name, text] = c.payload.body;
    groups.push({ words: opt(name, text) });
    data = JSON.parse(text) as JsonValue;
    if (name === "--json") {
      const has = (h: string) => Object.keys(header).some((k) => k.toLowerCase() === h.toLowerCase());
      if (!has("Content-Type")) header["Content-Type"] = "application/json";
      if (!has("Accept")) header.Accept = "application/json";
    }
  } else if (c.payload) {
    for (const [name, n, v] of c.payload.form) groups.push({ words: opt(name, `${n}=${v}`), field: `${n}=${v}` });
  }
  const it = c.order[Symbol.iterator]();
  const shuffled = groups
    .map((g) => [it.next().value as number, g] as const)
    .sort((a, b) => a[0] - b[0])
    .map(([, g]) => g);
  const fields = shuffled.flatMap((g) => (g.field === undefined ? [] : [g.field]));
  // After the URL's own pairs, in the order they are written in.
  const urlQuery = shuffled.flatMap((g) => (g.query === undefined ? [] : [g.query]));
  return {
    words: ["curl", ...shuffled.flatMap((g) => g.words)],
    want: {
      url: `${c.scheme}://${c.host}${c.port}${c.path}`,
      params: c.query?.length ? c.query : undefined,
      urlQuery,
      bearer: c.bearer,
      method: c.method ?? (c.payload ? "POST" : "GET"),
      header,
      data,
      form: fields.length ? fields : undefined,
    },
  };
}

const OPTIONS = ["-H", "-d", "-F", "-X", "-G", "-g", "-u", "--url", "--url-query", "--oauth2-bearer", "--data-urlencode", "--json", "-x", "--next", "--", "-s", "-:", "-sSLG", "@", "{{AUDIO}}", "https://a.example/x", "'", "$'", "\\"];

describe("parseCurl, fuzzed", () => {
  it(
    "gives back the parts a command was written from, however the shell quotes it",
    async () => {
      await fuzzAssert(
        fc.property(
          command.chain((c) => {
            const { words, want } = build(c);
            return shellLine(words).map((line) => ({ line, want }));
          }),
          ({ line, want }) => {
            const got = parseCurl(line);
            if (!got.ok) throw new Error(`${line} → ${got.error}`);
            const { url, params, method, header, data, form, bearer } = got.command;
            // The URL's pairs as written, then the --url-query ones, whose content arrives encoded:
            // decoded it is the content as written.
            const { urlQuery, ...rest } = want;
            const decode = (v: string | undefined) => decodeURIComponent((v ?? "").replace(/\+/g, " "));
            const ownCount = rest.params?.length ?? 0;
            const own = params?.slice(0, ownCount);
            expect((params ?? []).slice(ownCount).map(([n, v]) => [n, decode(v)])).toEqual(urlQuery);
            expect({ url, params: own?.length ? own : undefined, method, header, data, form, bearer }).toEqual(rest);
          },
        ),
      );
    },
    fuzzTimeout(),
  );

  it(
    "answers any text with a command or its own refusal, of a size bounded by the text",
    async () => {
      const words = fc.array(fc.oneof(fc.constantFrom(...OPTIONS), fc.string({ unit: "binary", maxLength: 12 })), { maxLength: 16 }).map((w) => w.join(" "));
      await fuzzAssert(
        fc.property(fc.oneof(words, fc.string({ unit: "binary" })), (text) => {
          const got = parseCurl(text);
          if (!got.ok) {
            expect(typeof got.error).toBe("string");
            expect(got.error.length).toBeLessThan(300 + 2 * text.length);
            return;
          }
          expect(JSON.stringify(got.command).length).toBeLessThan(200 + 12 * text.length);
        }),
      );
    },
    fuzzTimeout(),
  );
});
