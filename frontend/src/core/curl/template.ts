// Template rules shared by the chat and speech-to-text engines: placeholders, filling, message
// lists, reading answers out of replies and stream events.
import { textToBase64 } from "../host/base64";
import type { HttpInit } from "../host/http";
import type { CurlData, JsonValue, ParsedCurl } from "./parser";
import { splitWords } from "./words";

const PLACEHOLDER = /\{\{([A-Z_]+)\}\}/g;
export const RESERVED_PLACEHOLDERS = ["SYSTEM_PROMPT", "TEXT", "IMAGE", "AUDIO"] as const;

export interface VariableDescriptor {
  key: string;
  value: string;
}

export type ValueMap = Record<string, string>;

export interface HistoryMessage {
  role: "user" | "assistant" | "system";
  content: string;
}

type Json = JsonValue | undefined;

/**
 * The placeholders the user fills. Only the command's own words count: a comment, a redirection's
 * file or what follows the command (`| jq .`) is never sent, so nothing there is asked for. A line
 * the shell cannot read is searched whole.
 */
export function extractVariables(template: unknown): VariableDescriptor[] {
  if (typeof template !== "string") return [];
  const split = splitWords(template);
  const text = split.ok ? split.words.join(" ") : template;
  const seen = new Set<string>();
  const out: VariableDescriptor[] = [];
  for (const m of text.matchAll(PLACEHOLDER)) {
    const name = m[1];
    if (seen.has(name)) continue;
    seen.add(name);
    if ((RESERVED_PLACEHOLDERS as readonly string[]).includes(name)) continue;
    out.push({ key: name.toLowerCase(), value: name });
  }
  return out;
}

function replaceText(text: string, map: ValueMap): string {
  // One pass with a function replacer: values are inserted literally ("$&" stays "$&") and never rescanned.
  return text.replace(PLACEHOLDER, (whole, name: string) => (Object.prototype.hasOwnProperty.call(map, name) ? map[name] : whole));
}

export function substitute<T>(value: T, map: ValueMap): T {
  if (typeof value === "string") return replaceText(value, map) as T;
  if (Array.isArray(value)) return value.map((v) => substitute(v, map)) as T;
  if (value !== null && typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = substitute(v, map);
    return out as T;
  }
  return value;
}

function contains(value: unknown, needle: string): boolean {
  if (typeof value === "string") return value.includes(needle);
  if (Array.isArray(value)) return value.some((v) => contains(v, needle));
  if (value !== null && typeof value === "object") return Object.values(value).some((v) => contains(v, needle));
  return false;
}

/**
 * Fills one template message: {{TEXT}} becomes the question and the first image-bearing item of
 * every list is repeated once per image. `vars` are template values filled in the same pass, so
 * nothing inserted (question, images, values) is ever searched for placeholders again.
 */
export function fillUserMessage(message: Json, text: string, images: string[], vars: ValueMap = {}): Json {
  const base: ValueMap = { ...vars, TEXT: text };
  // Inside a copy (`inCopy`) the lists are filled with the copy's image, not copied again: every
  // copy would otherwise receive every image.
  const walk = (v: Json, map: ValueMap, inCopy = false): Json => {
    if (typeof v === "string") return replaceText(v, map);
    if (Array.isArray(v)) {
      const out: JsonValue[] = [];
      let imageDone = inCopy;
      for (const item of v) {
        if (!imageDone && contains(item, "{{IMAGE}}")) {
          imageDone = true;
          for (const img of images) out.push(walk(item, { ...map, IMAGE: img }, true) as JsonValue);
          continue;
        }
        out.push(walk(item, map, inCopy) as JsonValue);
      }
      return out;
    }
    if (v !== null && typeof v === "object") {
      const out: Record<string, JsonValue> = {};
      for (const [k, val] of Object.entries(v)) out[k] = walk(val, map, inCopy) as JsonValue;
      return out;
    }
    return v;
  };
  return walk(message, base);
}

export function buildMessages(templateMessages: Json[], history: HistoryMessage[], text: string, images: string[], vars: ValueMap = {}): Json[] {
  const idx = templateMessages.findIndex((m) => contains(m, "{{TEXT}}"));
  const hist = history.map((h) => ({ role: h.role, content: h.content }));
  if (idx < 0) return [...hist, { role: "user", content: text }];
  const fill = (m: Json) => substitute(m, vars);
  return [
    ...templateMessages.slice(0, idx).map(fill),
    ...hist,
    fillUserMessage(templateMessages[idx], text, images, vars),
    ...templateMessages.slice(idx + 1).map(fill),
  ];
}

export function getByPath(value: unknown, path: string): unknown {
  if (path === "") return value;
  const segments = path.replace(/\[/g, ".").replace(/\]/g, "").split(".");
  let cur: unknown = value;
  for (const seg of segments) {
    if (seg === "") continue;
    if (cur === null || cur === undefined) return undefined;
    if (Array.isArray(cur)) {
      if (!/^\d+$/.test(seg)) return undefined;
      cur = cur[Number(seg)];
    } else if (typeof cur === "object") {
      cur = Object.prototype.hasOwnProperty.call(cur, seg) ? (cur as Record<string, unknown>)[seg] : undefined;
    } else {
      return undefined;
    }
  }
  return cur === null ? undefined : cur;
}

export function streamDelta(event: unknown, responsePath: string): string | undefined {
  const candidates = [
    responsePath.replace(".message.", ".delta."),
    "choices[0].delta.content",
    "candidates[0].content.parts[0].text",
    "delta.text",
    "text",
    responsePath,
  ];
  const tried = new Set<string>();
  for (const c of candidates) {
    if (!c || tried.has(c)) continue;
    tried.add(c);
    const v = getByPath(event, c);
    if (typeof v === "string" && v !== "") return v;
  }
  return undefined;
}

/** The value map of a request: the selection's variables in capitals, plus the system prompt. */
export function valueMap(variables: Record<string, string>, systemPrompt?: string): ValueMap {
  const map: ValueMap = {};
  for (const [k, v] of Object.entries(variables)) map[k.toUpperCase()] = String(v ?? "");
  map.SYSTEM_PROMPT = systemPrompt ?? "";
  return map;
}

function encodeFormComponent(s: string): string {
  return encodeURIComponent(s).replace(/%20/g, "+").replace(/[!'()*]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase());
}

function decodeQueryValue(s: string | undefined): string {
  if (s === undefined) return "";
  try {
    return decodeURIComponent(s.replace(/\+/g, " "));
  } catch {
    return s;
  }
}

// A value filled into the scheme or host keeps only what a host and port are written with, so it
// cannot end the host ("/", "?", "#", "\\") or add a login ("@") and send the request elsewhere.
function hostSafe(value: string): string {
  return encodeURIComponent(value).replace(/%3A/gi, ":").replace(/%5B/gi, "[").replace(/%5D/gi, "]");
}

function fillUrl(url: string, map: ValueMap): string {
  const scheme = url.indexOf("//");
  if (scheme < 0) return substitute(url, map);
  const slash = url.indexOf("/", scheme + 2);
  const end = slash < 0 ? url.length : slash;
  const head = url.slice(0, end);
  const hostMap: ValueMap = {};
  for (const [, name] of head.matchAll(PLACEHOLDER)) if (Object.prototype.hasOwnProperty.call(map, name)) hostMap[name] = hostSafe(map[name]);
  return substitute(head, hostMap) + substitute(url.slice(end), map);
}

export function buildRequestUrl(command: ParsedCurl, map: ValueMap): string {
  const base = command.url === undefined ? "" : fillUrl(command.url, map);
  if (!command.params) return base;
  const query = command.params
    .map(([name, raw]) => `${encodeFormComponent(decodeQueryValue(name))}=${encodeFormComponent(substitute(decodeQueryValue(raw), map))}`)
    .join("&");
  if (query === "") return base;
  return base + (base.includes("?") ? "&" : "?") + query;
}

export function setHeader(headers: Record<string, string>, name: string, value: string): Record<string, string> {
  const out: Record<string, string> = {};
  const lower = name.toLowerCase();
  for (const [k, v] of Object.entries(headers)) if (k.toLowerCase() !== lower) out[k] = v;
  out[name] = value;
  return out;
}

/**
 * The template's headers filled with values. A --oauth2-bearer token, else a login (-u or in the
 * URL), is sent as authorization, as curl does, unless a header gives one or "Authorization:" keeps it from being sent.
 */
export function filledHeaders(command: ParsedCurl, map: ValueMap): Record<string, string> {
  const headers = substitute(command.header, map);
  const isAuthorization = (k: string) => k.toLowerCase() === "authorization";
  if (Object.keys(headers).some(isAuthorization) || command.omitHeaders?.some(isAuthorization)) return headers;
  if (command.bearer !== undefined) return { ...headers, Authorization: `Bearer ${substitute(command.bearer, map)}` };
  if (command.user !== undefined) return { ...headers, Authorization: `Basic ${textToBase64(substitute(command.user, map))}` };
  return headers;
}

/** The Content-Range of -r with a body of `size` bytes, as curl sends it. */
export function contentRangeHeader(command: ParsedCurl, size: number): [string, string][] {
  return command.contentRange === undefined ? [] : [["Content-Range", `bytes ${command.contentRange}/${size}`]];
}

/** How the request follows redirects, as -L, --max-redirs, --proto and --proto-redir make curl do. */
export function redirectInit(command: ParsedCurl): Pick<HttpInit, "maxRedirections" | "redirectProtocols"> {
  if (!command.redirects) return { maxRedirections: 0 };
  return { maxRedirections: command.redirects.max, redirectProtocols: command.redirects.schemes };
}

export function buildRequestHeaders(command: ParsedCurl, map: ValueMap): Record<string, string> {
  return setHeader(filledHeaders(command, map), "Content-Type", "application/json");
}

const MESSAGE_KEYS = ["messages", "contents", "conversation", "history"];

export interface ChatRequestInput {
  command: ParsedCurl;
  streaming: boolean;
  variables: Record<string, string>;
  systemPrompt?: string;
  history: HistoryMessage[];
  text: string;
  images: string[];
}

export interface BuiltRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string;
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

/** Builds the chat request of a parsed template; only the template's own text is filled with values. */
export function buildChatRequest(input: ChatRequestInput): BuiltRequest {
  const map = valueMap(input.variables, input.systemPrompt);
  // The question and images are only ever placed by the message list, never by the value map.
  delete map.TEXT;
  delete map.IMAGE;
  const data: CurlData = input.command.data === undefined ? {} : structuredClone(input.command.data);
  let body: unknown = data;
  if (isPlainObject(data)) {
    const out: Record<string, unknown> = {};
    const listKey = Object.keys(data).find((k) => MESSAGE_KEYS.includes(k));
    for (const [k, v] of Object.entries(data)) {
      if (k === listKey && Array.isArray(v)) out[k] = buildMessages(v as JsonValue[], input.history, input.text, input.images, map);
      else out[k] = substitute(v, map);
    }
    if (input.streaming) {
      const streamKey = Object.keys(out).find((k) => k.toLowerCase() === "stream");
      out[streamKey ?? "stream"] = true;
    }
    body = out;
  } else {
    body = substitute(data, map);
  }
  return {
    url: buildRequestUrl(input.command, map),
    method: input.command.method,
    headers: buildRequestHeaders(input.command, map),
    body: JSON.stringify(body),
  };
}
