// Parser for the curl command lines that describe providers. Reads what a request needs (method,
// URL and query, headers, body, form fields, login). Every option of curl's table is either done
// as curl does it, refused by name with what a template cannot do, or one that changes only
// curl's own side (options.ts sorts them), so a pasted line is never sent as something else.

import { longOption, shortOption, treatmentOf } from "./options";
import { readFormField, type FormPart } from "./formField";
import { Refusal, refusalOf, refuseFile } from "./refusals";
import { splitWords } from "./words";

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };

export type CurlData = JsonValue | Record<string, string | undefined>;

export interface ParsedCurl {
  /** Scheme, host and path as written, without the query. */
  url?: string;
  /** Query pairs, values still URL-encoded; absent when the URL has no query. */
  params?: Record<string, string | undefined>;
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
  /** Shell text after the end of the curl command (a pipe, another command, a comment): no part of the request. */
  afterCommand?: string;
}

/** A refusal that names an option (or the word it refuses) carries it, and its text is meant for the user as it stands. */
export type CurlParseResult = { ok: true; command: ParsedCurl } | { ok: false; error: string; option?: string };

// The speech-to-text engine uploads the recording itself where a template writes @{{AUDIO}}.
const AUDIO_FILE = /^\{\{AUDIO\}\}(;.*)?$/;
const isAudioBody = (text: string) => text === "{{AUDIO}}" || (text.startsWith("@") && AUDIO_FILE.test(text.slice(1)));

/** Whether `text` is an absolute URL: a scheme and a host ("localhost:11434/v1" has neither, read as a URL of scheme "localhost"). */
function isAbsoluteUrl(text: string): boolean {
  try {
    return new URL(text).host !== "";
  } catch {
    return false;
  }
}

interface UrlParts {
  scheme: string;
  /** Host and port. */
  authority: string;
  path: string;
  query?: string;
  /** "user:password" of a login written in the URL, decoded. */
  user?: string;
}

function decodeLogin(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/**
 * Splits a URL where curl does: the host part ends at the first "/", "?" or "#" (a "\\" does not
 * end it) and a login ends at its first "@". Another parser (a "\\" read as "/", the last "@")
 * would pick another host than curl for the same text.
 */
function splitUrl(raw: string): UrlParts | undefined {
  const m = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/([^/?#]*)([^?#]*)(?:\?([^#]*))?/.exec(raw);
  if (!m) return undefined;
  const [, scheme, hostPart, path, query] = m;
  const at = hostPart.indexOf("@");
  const authority = at < 0 ? hostPart : hostPart.slice(at + 1);
  if (authority === "" || /[@\\\s]/.test(authority)) return undefined;
  if (!isAbsoluteUrl(`${scheme}://${authority}${path}`)) return undefined;
  const parts: UrlParts = { scheme, authority, path, query };
  if (at >= 0) {
    const login = hostPart.slice(0, at);
    const colon = login.indexOf(":");
    parts.user = colon < 0 ? decodeLogin(login) + ":" : decodeLogin(login.slice(0, colon)) + ":" + decodeLogin(login.slice(colon + 1));
  }
  return parts;
}

/** Whether a path holds "." or ".." parts, which curl resolves unless told --path-as-is. */
const hasDotSegment = (path: string) => /\/\.\.?(\/|$)/.test(path);

/** Whether curl would read part of the URL as a pattern of several URLs ("{a,b}", "[1-3]"); placeholders and an IPv6 host are none. */
function hasGlob(text: string): boolean {
  // An empty "[]" (a PHP-style list name, ?include[]=x) is sent as written.
  const rest = text.replace(/\{\{[A-Z_]+\}\}/g, "").replace(/^\[[0-9A-Fa-f:.]+(%[^\]]*)?\]/, "").replace(/\[\]/g, "");
  return /[{}[\]]/.test(rest);
}

// Only blanks around a header's name and value are no part of them on the wire; another space
// (a no-break space) is part of the value, as curl sends it.
const trimBlanks = (text: string) => text.replace(/^[ \t]+|[ \t]+$/g, "");

function splitPairs(text: string, into: Record<string, string | undefined> = {}): Record<string, string | undefined> {
  for (const pair of text.split("&")) {
    if (pair === "") continue;
    const eq = pair.indexOf("=");
    if (eq < 0) into[pair] = undefined;
    else into[pair.slice(0, eq)] = pair.slice(eq + 1);
  }
  return into;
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
      into.range = value;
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

function collect(words: string[]): Collected | Refusal {
  const into: Collected = { header: {}, omit: [], bodies: [], form: [], formParts: [], urls: [], query: [], globOff: false, cookies: [], compressed: false };
  let program = false;
  let optionsEnded = false;
  for (let i = 0; i < words.length; i++) {
    const word = words[i];
    if (optionsEnded || !word.startsWith("-") || word === "-") {
      // The first word is the program (curl, curl.exe, a path to it), the next ones URLs.
      if (program) into.urls.push(word);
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
    command.url = url.scheme + "://" + url.authority + url.path;
    if (url.query !== undefined) query.push(url.query);
    if (url.user !== undefined) command.user = url.user;
  }
  query = query.concat(got.query);
  // -G: the body goes into the query, as curl does, and the request is a GET.
  if (got.get) query = query.concat(bodies.map((b) => b.query));
  if (query.length) command.params = splitPairs(query.join("&"));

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
  const omitted = (name: string) => got.omit.some((k) => k.toLowerCase() === name.toLowerCase());
  const fromOptions: [string, string | undefined][] = [
    ["Content-Type", json ? "application/json" : undefined],
    ["Accept", json ? "application/json" : undefined],
    ["User-Agent", got.userAgent || undefined],
    ["Referer", got.referer || undefined],
    ["Cookie", got.cookies.length ? got.cookies.join(";") : undefined],
    ["Range", got.range === undefined ? undefined : `bytes=${got.range}`],
  ];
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
  const hasBody = !got.get && (bodies.length > 0 || form.length > 0);
  command.method = got.method ?? (got.head ? "HEAD" : hasBody ? "POST" : "GET");
  if (split.rest !== undefined) command.afterCommand = split.rest;
  return { ok: true, command };
}
