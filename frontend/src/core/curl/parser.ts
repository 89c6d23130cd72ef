// Parser for the curl command lines that describe providers. Reads what a request needs (method,
// URL and query, headers, body, form fields, login). Every option of curl's table is either done
// as curl does it, refused by name with what a template cannot do, or one that changes only
// curl's own side (options.ts sorts them), so a pasted line is never sent as something else.

import { longOption, shortOption, treatmentOf } from "./options";
import { readFormField, type FormPart } from "./formField";
import { CURL_MAX_REDIRECTS, readMaxRedirects, readSchemes, redirectsOf, transportRefusal, type Redirects, type Scheme } from "./transport";
import { Refusal, refusalOf, refuseFile } from "./refusals";
import { hasDotSegment, hasGlob, splitUrl } from "./url";
import { splitWords } from "./words";

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };

export type CurlData = JsonValue | Record<string, string | undefined>;

/** A query's name and value; no value for a pair written without "=". */
export type QueryPair = [name: string, value: string | undefined];

export interface ParsedCurl {
  /** Scheme, host and path as written, without the query. */
  url?: string;
  /** Query pairs as written, in order (a name may come more than once), values still URL-encoded; absent when the URL has no query. */
  params?: QueryPair[];
  method: string;
  header: Record<string, string>;
  data?: CurlData;
  form?: string[];
  /** The -F and --form-string values as curl reads them, in the same order as `form`. */
  formParts?: FormPart[];
  /** The "user:password" of -u (or of the URL), sent as Basic authorization unless a header gives one. */
  user?: string;
  /** The token of --oauth2-bearer, sent as Bearer authorization unless a header gives one. */
  bearer?: string;
  /** Headers written "Name:" and given no value: neither an option nor the sender makes them (not even the sender's own Accept). */
  omitHeaders?: string[];
  /** --compressed: the reply is asked for in every encoding the sender can decode, and read decoded. */
  compressed?: boolean;
  /** The body is the recording itself (--data-binary @{{AUDIO}}), sent as raw bytes. */
  audioBody?: boolean;
  /** -r with a body: the range, which goes out with the body's size as Content-Range ("bytes 0-99/SIZE"). */
  contentRange?: string;
  /** -L: redirects are followed, this far and to these schemes; absent: a redirect is the answer. */
  redirects?: Redirects;
  /** Shell text after the end of the curl command (a pipe, another command, a comment): no part of the request. */
  afterCommand?: string;
}

/** A refusal that names an option (or the word it refuses) carries it, and its text is meant for the user as it stands. */
export type CurlParseResult = { ok: true; command: ParsedCurl } | { ok: false; error: string; option?: string };

// The speech-to-text engine uploads the recording itself where a template writes @{{AUDIO}}.
const AUDIO_FILE = /^\{\{AUDIO\}\}(;.*)?$/;
const isAudioBody = (text: string) => text === "{{AUDIO}}" || (text.startsWith("@") && AUDIO_FILE.test(text.slice(1)));

// Only blanks around a header's name and value are no part of them on the wire; another space
// (a no-break space) is part of the value, as curl sends it.
const trimBlanks = (text: string) => text.replace(/^[ \t]+|[ \t]+$/g, "");

/** The pairs of a query in order, a name given twice kept twice; a pair without "=" has no value. */
function splitPairs(text: string): QueryPair[] {
  return text
    .split("&")
    .filter((pair) => pair !== "")
    .map((pair): QueryPair => {
      const eq = pair.indexOf("=");
      return eq < 0 ? [pair, undefined] : [pair.slice(0, eq), pair.slice(eq + 1)];
    });
}

function parseBodyText(text: string): CurlData {
  try {
    return JSON.parse(text) as JsonValue;
  } catch {
    const out: Record<string, string | undefined> = {};
    for (const pair of text.split("&")) {
      const eq = pair.indexOf("=");
      if (eq < 0) out[pair] = undefined;
      else out[pair.slice(0, eq)] = pair.slice(eq + 1);
    }
    return out;
  }
}

/** Sets a header; one of the same name in other letter case is replaced where it stood. */
function putHeader(header: Record<string, string>, key: string, val: string): void {
  const same = Object.keys(header).find((k) => k !== key && k.toLowerCase() === key.toLowerCase());
  if (same === undefined) {
    header[key] = val;
    return;
  }
  const entries = Object.entries(header).map(([k, v]): [string, string] => (k === same ? [key, val] : [k, v]));
  for (const k of Object.keys(header)) delete header[k];
  for (const [k, v] of entries) header[k] = v;
}

const hasHeader = (header: Record<string, string>, name: string) => Object.keys(header).some((k) => k.toLowerCase() === name.toLowerCase());

interface Body {
  option: string;
  text: string;
  /** The text as curl puts it in the query with -G (--data-urlencode encodes its content first). */
  query: string;
}

interface Collected {
  method?: string;
  header: Record<string, string>;
  /** Names written "Name:", as written. */
  omit: string[];
  bodies: Body[];
  form: string[];
  formParts: FormPart[];
  urls: string[];
  /** --url-query pieces, as they go into the query. */
  query: string[];
  queryOption?: string;
  user?: string;
  bearer?: string;
  get?: string;
  globOff: boolean;
  /** -I as written, while it is on. */
  head?: string;
  pathAsIs?: string;
  disallowLogin?: string;
  userAgent?: string;
  referer?: string;
  cookies: string[];
  range?: string;
  compressed: boolean;
  location: boolean;
  maxRedirects: number;
  /** The schemes of --proto, with the option as written. */
  proto?: { written: string; schemes: Set<Scheme> };
  protoRedirect?: Set<Scheme>;
  /** -c as written: the cookies an answer sets go with a followed redirect. */
  cookieJar?: string;
  /** --http2 as written: an http:// server is asked to switch protocols. */
  http2?: string;
  /** --crlf or -B as written: a form's line ends are changed. */
  lineEnds?: string;
}

/** Encodes as curl's --data-urlencode and --url-query do: all but A-Z a-z 0-9 - . _ ~ escaped, a blank as "+". */
function curlEncode(text: string): string {
  return encodeURIComponent(text)
    .replace(/[!'()*]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase())
    .replace(/%20/g, "+");
}

/**
 * "name=content" → name=encoded content; "=content" and "content" → encoded content. Answers the
 * file name instead where curl would read one ("@file", "name@file"). curl looks for "=" first,
 * so "a@b=c" is the name "a@b" with the content "c".
 */
function encodePiece(value: string): { text: string } | { file: string } {
  const eq = value.indexOf("=");
  if (eq < 0) {
    const at = value.indexOf("@");
    return at < 0 ? { text: curlEncode(value) } : { file: value.slice(at + 1) };
  }
  const name = value.slice(0, eq);
  const content = curlEncode(value.slice(eq + 1));
  return { text: name === "" ? content : `${name}=${content}` };
}

/** Reads one option's value into `into`; `name` is curl's long name, `written` the option as the user wrote it. */
function takeValue(into: Collected, name: string, written: string, value: string): Refusal | undefined {
  if (treatmentOf(name) === "refused") return refusalOf(name, written, value);
  switch (name) {
    case "request":
      into.method = value;
      return;
    case "header": {
      if (value.startsWith("@")) return refuseFile(written, value.slice(1));
      const colon = value.indexOf(":");
      if (colon < 0) {
        // "Name;" sends the header empty; curl sends nothing for any other line without a colon.
        const semicolon = /^([^\s;:]+);$/.exec(value);
        if (semicolon) putHeader(into.header, semicolon[1], "");
        return;
      }
      const key = trimBlanks(value.slice(0, colon));
      const val = trimBlanks(value.slice(colon + 1));
      if (!key) return;
      // "Name:" with nothing after it keeps curl from sending a header of that name of its own
      // ("Accept") or of an option's (-A, -u): nothing is sent for it, and a header given with a value stays.
      if (val !== "") putHeader(into.header, key, val);
      else into.omit.push(key);
      return;
    }
    case "data":
    case "data-ascii":
    case "data-binary":
    case "json":
      if (value.startsWith("@") && !(name === "data-binary" && AUDIO_FILE.test(value.slice(1)))) return refuseFile(written, value.slice(1));
      into.bodies.push({ option: written, text: value, query: value });
      return;
    case "data-urlencode": {
      const piece = encodePiece(value);
      if ("file" in piece) return refuseFile(written, piece.file);
      into.bodies.push({ option: written, text: value, query: piece.text });
      return;
    }
    case "data-raw":
      into.bodies.push({ option: written, text: value, query: value });
      return;
    case "url-query": {
      // A leading "+" puts the text in as written.
      const piece = value.startsWith("+") ? { text: value.slice(1) } : encodePiece(value);
      if ("file" in piece) return refuseFile(written, piece.file);
      into.query.push(piece.text);
      into.queryOption ??= written;
      return;
    }
    case "oauth2-bearer":
      into.bearer = value;
      return;
    case "form":
    case "form-string": {
      const part = readFormField(value, written, name === "form-string");
      if (part instanceof Refusal) return part;
      into.form.push(value);
      into.formParts.push(part);
      return;
    }
    case "url":
      into.urls.push(value);
      return;
    case "user-agent":
      into.userAgent = value;
      return;
    case "referer": {
      // "URL;auto" also sets the referer on redirects; the header is the URL before it.
      into.referer = value.endsWith(";auto") ? value.slice(0, -";auto".length) : value;
      return;
    }
    case "cookie":
      // Text with "=" is cookies to send; any other text names a cookie file.
      if (value.includes("=")) into.cookies.push(value);
      else if (value !== "") return refuseFile(written, value);
      return;
    case "range":
      // A lone number is a range to the end, as curl makes it.
      into.range = /^\d+$/.test(value) ? value + "-" : value;
      return;
    case "proto":
    case "proto-redir": {
      const schemes = readSchemes(value);
      if (!schemes) return new Refusal(written, `Option ${written} has a value curl cannot read ("${value}"), and curl sends nothing with it`);
      if (name === "proto") into.proto = { written, schemes };
      else into.protoRedirect = schemes;
      return;
    }
    case "max-redirs": {
      const max = readMaxRedirects(value);
      if (max === undefined) return new Refusal(written, `Option ${written} needs a whole number from -1 up ("${value}"), and curl sends nothing without one`);
      into.maxRedirects = max;
      return;
    }
    case "cookie-jar":
      into.cookieJar = written;
      return;
    case "user":
      if (!value.includes(":")) return new Refusal(written, `Option ${written} needs "user:password": curl would ask for the password, a provider template cannot`);
      into.user = value;
      return;
  }
}

/** Reads one flag switched on or off; `name` is curl's long name, `written` the flag as the user wrote it. */
function takeFlag(into: Collected, name: string, on: boolean, written: string): Refusal | undefined {
  if (on && treatmentOf(name) === "refused") return refusalOf(name, written);
  const asWritten = on ? written : undefined;
  switch (name) {
    case "get":
      into.get = asWritten;
      return;
    case "globoff":
      into.globOff = on;
      return;
    case "compressed":
      into.compressed = on;
      return;
    case "location":
      into.location = on;
      return;
    case "http2":
      into.http2 = asWritten;
      return;
    case "crlf":
    case "use-ascii":
      into.lineEnds = asWritten;
      return;
    case "head":
      into.head = asWritten;
      return;
    case "path-as-is":
      into.pathAsIs = asWritten;
      return;
    case "disallow-username-in-url":
      into.disallowLogin = asWritten;
      return;
  }
}

/** What bash makes of a word where the command starts, when it is no program: a variable set for it, or a keyword. */
function beforeProgram(word: string): Refusal | undefined {
  const assignment = /^([A-Za-z_][A-Za-z0-9_]*)=/.exec(word);
  if (assignment) {
    return new Refusal(word, `The line sets the variable ${assignment[1]} for the command (${word}), which a provider template cannot do: start the line with curl and write the value into it`);
  }
  if (word === "time") return new Refusal(word, `The line runs curl under the shell's "time", which only measures it: start the line with curl`);
  return undefined;
}

function collect(words: string[]): Collected | Refusal {
  const into: Collected = { header: {}, omit: [], bodies: [], form: [], formParts: [], urls: [], query: [], globOff: false, cookies: [], compressed: false, location: false, maxRedirects: CURL_MAX_REDIRECTS };
  let program = false;
  let optionsEnded = false;
  for (let i = 0; i < words.length; i++) {
    const word = words[i];
    if (optionsEnded || !word.startsWith("-") || word === "-") {
      // The first word is the program (curl, curl.exe, a path to it), the next ones URLs.
      if (program) into.urls.push(word);
      else {
        const refused = beforeProgram(word);
        if (refused) return refused;
      }
      program = true;
      continue;
    }
    if (word === "--") {
      optionsEnded = true;
      continue;
    }
    const next = (written: string): string | Refusal => {
      if (i + 1 >= words.length) return new Refusal(written, `Option ${written} needs a value`);
      return words[++i];
    };
    if (word.startsWith("--")) {
      const option = longOption(word);
      if (option.kind === "unknown") return new Refusal(word, `Unknown curl option: ${word}`);
      if (option.kind === "flag") {
        const refused = takeFlag(into, option.name, option.on, word);
        if (refused) return refused;
        continue;
      }
      const value = next(word);
      if (value instanceof Refusal) return value;
      const refused = takeValue(into, option.name, word, value);
      if (refused) return refused;
      continue;
    }
    // Short options may be bundled (-sSL) and may carry their value attached (-XPOST).
    for (let j = 1; j < word.length; j++) {
      const written = "-" + word[j];
      const option = shortOption(word[j]);
      if (option.kind === "unknown") return new Refusal(written, `Unknown curl option: ${written}`);
      if (option.kind === "flag") {
        const refused = takeFlag(into, option.name, option.on, written);
        if (refused) return refused;
        continue;
      }
      const rest = word.slice(j + 1);
      const value = rest !== "" ? rest : next(written);
      if (value instanceof Refusal) return value;
      const refused = takeValue(into, option.name, written, value);
      if (refused) return refused;
      break;
    }
  }
  return into;
}

export function parseCurl(source: unknown): CurlParseResult {
  if (typeof source !== "string") return { ok: false, error: "Curl command is not text" };
  const split = splitWords(source);
  if (!split.ok) return { ok: false, error: split.error, ...(split.option === undefined ? {} : { option: split.option }) };
  if (split.words.length === 0) return { ok: false, error: "Empty curl command" };
  const got = collect(split.words);
  if (got instanceof Refusal) return { ok: false, error: got.message, option: got.option };

  const { bodies, form, header } = got;
  const json = bodies.find((b) => b.option === "--json");
  if (json && bodies.length > 1) {
    // curl runs the texts together ({"a":1}{"b":2}), which no provider reads as meant.
    return { ok: false, option: "--json", error: "Option --json cannot be given twice or together with -d, --data or another body option" };
  }
  if (got.head && !got.get && (bodies.length || form.length)) {
    // curl refuses the pair: a HEAD request carries no body.
    return { ok: false, option: got.head, error: `Option ${got.head} asks for the headers alone (a HEAD request), which cannot carry a body (-d, -F)` };
  }
  if (got.get && form.length) return { ok: false, option: got.get, error: `Option ${got.get} sends the body in the query, which form fields (-F, --form) cannot go in` };

  if (got.get && got.query.length) {
    // curl 7.88 sends the query of -G alone and drops these pairs.
    return { ok: false, option: got.queryOption, error: `Option ${got.queryOption} is lost together with ${got.get}: write its pairs into the URL or as -d instead` };
  }
  if (got.urls.length > 1) {
    return { ok: false, option: got.urls[1], error: `The command holds a second URL ("${got.urls[1]}"): a provider template sends one request, to one URL` };
  }

  const command: ParsedCurl = { method: "GET", header };
  const rawUrl = got.urls[0];
  let query: string[] = [];
  if (rawUrl !== undefined) {
    const url = splitUrl(rawUrl);
    if (!url) return { ok: false, error: `Invalid URL: ${rawUrl}` };
    if (!got.globOff && hasGlob(url.authority + url.path + (url.query ?? ""))) {
      return {
        ok: false,
        option: rawUrl,
        error: `The URL "${rawUrl}" holds a pattern ({…} or […]) that curl would send as several requests: a provider template sends one request; write the URL out, or add -g to send the brackets as written`,
      };
    }
    if (got.pathAsIs && hasDotSegment(url.path)) {
      return {
        ok: false,
        option: got.pathAsIs,
        error: `Option ${got.pathAsIs} sends the path "${url.path}" with its . and .. parts: a provider template sends the path with them resolved, as curl does without the option`,
      };
    }
    if (got.disallowLogin && url.user !== undefined) return { ok: false, option: got.disallowLogin, error: `Option ${got.disallowLogin} refuses the login written in the URL, as curl does` };
    const refused = transportRefusal({ ...got, scheme: url.scheme, hasForm: form.length > 0 });
    if (refused) return { ok: false, error: refused.message, option: refused.option };
    command.url = url.scheme + "://" + url.authority + url.path;
    if (url.query !== undefined) query.push(url.query);
    if (url.user !== undefined) command.user = url.user;
  }
  query = query.concat(got.query);
  // -G: the body goes into the query, as curl does, and the request is a GET.
  if (got.get) query = query.concat(bodies.map((b) => b.query));
  const pairs = splitPairs(query.join("&"));
  if (pairs.length) command.params = pairs;

  if (!got.get && bodies.length === 1) {
    command.data = parseBodyText(bodies[0].text);
    if (bodies[0].option === "--data-binary" && isAudioBody(bodies[0].text)) command.audioBody = true;
  } else if (!got.get && bodies.length > 1) {
    const merged: Record<string, string | undefined> = {};
    for (const { text } of bodies) {
      const eq = text.indexOf("=");
      if (eq < 0) merged[text] = undefined;
      else merged[text.slice(0, eq)] = text.slice(eq + 1);
    }
    command.data = merged;
  }
  // Headers curl makes of options; a header the line gives itself, or keeps from being sent ("Name:"), wins, as in curl.
  // With -r, a body is sent as that part of a whole (Content-Range), a form with no range at all.
  const omitted = (name: string) => got.omit.some((k) => k.toLowerCase() === name.toLowerCase());
  const hasBody = !got.get && (bodies.length > 0 || form.length > 0);
  const fromOptions: [string, string | undefined][] = [
    ["Content-Type", json ? "application/json" : undefined],
    ["Accept", json ? "application/json" : undefined],
    ["User-Agent", got.userAgent || undefined],
    ["Referer", got.referer || undefined],
    ["Cookie", got.cookies.length ? got.cookies.join(";") : undefined],
    ["Range", got.range === undefined || hasBody ? undefined : `bytes=${got.range}`],
  ];
  if (hasBody && !form.length && got.range !== undefined && !hasHeader(header, "Content-Range") && !omitted("Content-Range")) command.contentRange = got.range;
  for (const [name, value] of fromOptions) if (value !== undefined && !hasHeader(header, name) && !omitted(name)) header[name] = value;
  const omit = got.omit.filter((k, i) => !hasHeader(header, k) && got.omit.findIndex((o) => o.toLowerCase() === k.toLowerCase()) === i);
  if (omit.length) command.omitHeaders = omit;
  if (form.length) {
    command.form = form;
    command.formParts = got.formParts;
  }
  // -u wins over a login in the URL, as in curl.
  if (got.user !== undefined) command.user = got.user;
  if (got.bearer !== undefined) command.bearer = got.bearer;
  if (got.compressed) command.compressed = true;
  command.method = got.method ?? (got.head ? "HEAD" : hasBody ? "POST" : "GET");
  const redirects = redirectsOf(got.location, got.maxRedirects, got.proto?.schemes, got.protoRedirect);
  if (redirects) command.redirects = redirects;
  if (split.rest !== undefined) command.afterCommand = split.rest;
  return { ok: true, command };
}
