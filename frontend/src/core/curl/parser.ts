// Parser for the curl command lines that describe providers. Reads what a request needs (method,
// URL and query, headers, body, form fields, login); other options are read and ignored. What a
// template cannot do (read a file, an option curl does not know) is refused by name rather than
// dropped, so a pasted line is never sent as something else.

import { longOption, shortOption } from "./options";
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
  /** The "user:password" of -u, sent as Basic authorization unless a header gives one. */
  user?: string;
}

/** A refusal that names an option carries it, and its text is meant for the user as it stands. */
export type CurlParseResult = { ok: true; command: ParsedCurl } | { ok: false; error: string; option?: string };

// The speech-to-text engine uploads the recording itself where a template writes @{{AUDIO}}.
const AUDIO_FILE = /^\{\{AUDIO\}\}(;.*)?$/;

class Refusal {
  constructor(
    readonly option: string,
    readonly message: string,
  ) {}
}

function refuseFile(option: string, name: string): Refusal {
  const source = name === "-" ? "standard input" : `the file "${name}"`;
  return new Refusal(option, `Option ${option} reads ${source}: a provider template cannot use files, write the content into the command instead`);
}

/** Whether `text` is an absolute URL: a scheme and a host ("localhost:11434/v1" has neither, read as a URL of scheme "localhost"). */
function isAbsoluteUrl(text: string): boolean {
  try {
    return new URL(text).host !== "";
  } catch {
    return false;
  }
}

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

interface Collected {
  method?: string;
  header: Record<string, string>;
  bodies: { option: string; text: string }[];
  form: string[];
  urls: string[];
  user?: string;
  get?: string;
}

/** Reads one option's value into `into`; `name` is curl's long name, `written` the option as the user wrote it. */
function takeValue(into: Collected, name: string, written: string, value: string): Refusal | undefined {
  switch (name) {
    case "request":
      into.method = value;
      return;
    case "header": {
      if (value.startsWith("@")) return refuseFile(written, value.slice(1));
      const colon = value.indexOf(":");
      const key = (colon < 0 ? value : value.slice(0, colon)).trim();
      if (key) putHeader(into.header, key, colon < 0 ? "" : value.slice(colon + 1).trim());
      return;
    }
    case "data":
    case "data-ascii":
    case "data-binary":
    case "json":
      if (value.startsWith("@") && !(name === "data-binary" && AUDIO_FILE.test(value.slice(1)))) return refuseFile(written, value.slice(1));
      into.bodies.push({ option: written, text: value });
      return;
    case "data-urlencode": {
      // "@file" and "name@file" read a file; "name=content" and "=content" do not.
      const at = value.search(/[=@]/);
      if (at >= 0 && value[at] === "@") return refuseFile(written, value.slice(at + 1));
      into.bodies.push({ option: written, text: value });
      return;
    }
    case "data-raw":
      into.bodies.push({ option: written, text: value });
      return;
    case "form": {
      const eq = value.indexOf("=");
      const content = eq < 0 ? "" : value.slice(eq + 1);
      if ((content.startsWith("@") || content.startsWith("<")) && !AUDIO_FILE.test(content.slice(1))) return refuseFile(written, content.slice(1));
      into.form.push(value);
      return;
    }
    case "form-string":
      into.form.push(value);
      return;
    case "url":
      into.urls.push(value);
      return;
    case "user":
      if (!value.includes(":")) return new Refusal(written, `Option ${written} needs "user:password": curl would ask for the password, a provider template cannot`);
      into.user = value;
      return;
    case "upload-file":
    case "config":
      return refuseFile(written, value);
  }
}

function collect(words: string[]): Collected | Refusal {
  const into: Collected = { header: {}, bodies: [], form: [], urls: [] };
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
        if (option.name === "get") into.get = word;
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
        if (option.name === "get") into.get = written;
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
  if (!split.ok) return { ok: false, error: split.error };
  if (split.words.length === 0) return { ok: false, error: "Empty curl command" };
  const got = collect(split.words);
  if (got instanceof Refusal) return { ok: false, error: got.message, option: got.option };

  const { bodies, form, header } = got;
  const json = bodies.find((b) => b.option === "--json");
  if (json && bodies.length > 1) {
    // curl runs the texts together ({"a":1}{"b":2}), which no provider reads as meant.
    return { ok: false, option: "--json", error: "Option --json cannot be given twice or together with -d, --data or another body option" };
  }
  if (got.get && form.length) return { ok: false, option: got.get, error: `Option ${got.get} sends the body in the query, which form fields (-F, --form) cannot go in` };

  const command: ParsedCurl = { method: "GET", header };
  const rawUrl = got.urls[0]?.replace(/'/g, "");
  if (rawUrl !== undefined) {
    if (!isAbsoluteUrl(rawUrl)) return { ok: false, error: `Invalid URL: ${rawUrl}` };
    const noFragment = rawUrl.split("#")[0];
    const q = noFragment.indexOf("?");
    command.url = q < 0 ? noFragment : noFragment.slice(0, q);
    if (q >= 0) command.params = splitPairs(noFragment.slice(q + 1));
  }

  if (got.get) {
    // -G: the body goes into the query, as curl does, and the request is a GET.
    if (bodies.length) command.params = splitPairs(bodies.map((b) => b.text).join("&"), command.params ?? {});
  } else if (bodies.length === 1) command.data = parseBodyText(bodies[0].text);
  else if (bodies.length > 1) {
    const merged: Record<string, string | undefined> = {};
    for (const { text } of bodies) {
      const eq = text.indexOf("=");
      if (eq < 0) merged[text] = undefined;
      else merged[text.slice(0, eq)] = text.slice(eq + 1);
    }
    command.data = merged;
  }
  if (json) {
    if (!hasHeader(header, "Content-Type")) header["Content-Type"] = "application/json";
    if (!hasHeader(header, "Accept")) header.Accept = "application/json";
  }
  if (form.length) command.form = form;
  if (got.user !== undefined) command.user = got.user;
  const hasBody = !got.get && (bodies.length > 0 || form.length > 0);
  command.method = got.method ?? (hasBody ? "POST" : "GET");
  return { ok: true, command };
}
