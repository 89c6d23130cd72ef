// Parser for the curl command lines that describe providers. Reads what a request needs (method,
// URL and query, headers, body, form fields); every other option is read and ignored.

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
}

export type CurlParseResult = { ok: true; command: ParsedCurl } | { ok: false; error: string };

const FLAG_LONG = new Set(["--fail", "--include", "--head", "--insecure", "--location", "--remote-name", "--silent", "--verbose"]);
const FLAG_SHORT = new Set(["f", "i", "I", "k", "L", "O", "s", "v"]);
const DATA_LONG = new Set(["--data", "--data-raw", "--data-urlencode", "--data-binary"]);

// A backslash ending a line joins it to the next, also with blanks after it (invisible in a pasted
// command); left alone between blanks it is no word either.
const LINE_JOIN = /\\[ \t]*\r?\n/g;

function tokenize(source: string): string[] | string {
  const text = source.replace(LINE_JOIN, " ");
  const tokens: string[] = [];
  let i = 0;
  const n = text.length;
  while (i < n) {
    while (i < n && /\s/.test(text[i])) i++;
    if (i >= n) break;
    if (text[i] === "\\" && (i + 1 === n || /\s/.test(text[i + 1]))) {
      i++;
      continue;
    }
    let cur = "";
    while (i < n && !/\s/.test(text[i])) {
      const c = text[i];
      if (c === "'") {
        const end = text.indexOf("'", i + 1);
        if (end < 0) return "Unterminated single-quoted string";
        cur += text.slice(i + 1, end);
        i = end + 1;
      } else if (c === '"') {
        i++;
        let closed = false;
        while (i < n) {
          const d = text[i];
          if (d === '"') {
            closed = true;
            i++;
            break;
          }
          if (d === "\\" && i + 1 < n && '"\\$`'.includes(text[i + 1])) {
            cur += text[i + 1];
            i += 2;
            continue;
          }
          cur += d;
          i++;
        }
        if (!closed) return "Unterminated double-quoted string";
      } else if (c === "\\" && i + 1 < n) {
        cur += text[i + 1];
        i += 2;
      } else {
        cur += c;
        i++;
      }
    }
    tokens.push(cur);
  }
  return tokens;
}

/** Whether `text` is an absolute URL: a scheme and a host ("localhost:11434/v1" has neither, read as a URL of scheme "localhost"). */
function isAbsoluteUrl(text: string): boolean {
  try {
    return new URL(text).host !== "";
  } catch {
    return false;
  }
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

function splitQuery(query: string): Record<string, string | undefined> {
  const out: Record<string, string | undefined> = {};
  for (const pair of query.split("&")) {
    if (pair === "") continue;
    const eq = pair.indexOf("=");
    if (eq < 0) out[pair] = undefined;
    else out[pair.slice(0, eq)] = pair.slice(eq + 1);
  }
  return out;
}

export function parseCurl(source: unknown): CurlParseResult {
  if (typeof source !== "string") return { ok: false, error: "Curl command is not text" };
  const tokens = tokenize(source);
  if (typeof tokens === "string") return { ok: false, error: tokens };
  if (tokens.length === 0) return { ok: false, error: "Empty curl command" };

  let method: string | undefined;
  const header: Record<string, string> = {};
  const bodies: string[] = [];
  const form: string[] = [];
  const positional: string[] = [];

  const take = (name: string, value: string) => {
    switch (name) {
      case "-X":
      case "--request":
        method = value;
        break;
      case "-H":
      case "--header": {
        const colon = value.indexOf(":");
        const key = (colon < 0 ? value : value.slice(0, colon)).trim();
        const val = colon < 0 ? "" : value.slice(colon + 1).trim();
        if (!key) break;
        // Same name in other letter case: the later one replaces it where it stood.
        const same = Object.keys(header).find((k) => k !== key && k.toLowerCase() === key.toLowerCase());
        if (same === undefined) header[key] = val;
        else {
          const entries = Object.entries(header).map(([k, v]): [string, string] => (k === same ? [key, val] : [k, v]));
          for (const k of Object.keys(header)) delete header[k];
          for (const [k, v] of entries) header[k] = v;
        }
        break;
      }
      case "-d":
        bodies.push(value);
        break;
      case "-F":
      case "--form":
        form.push(value);
        break;
      default:
        if (DATA_LONG.has(name)) bodies.push(value);
    }
  };

  for (let i = 0; i < tokens.length; i++) {
    const text = tokens[i];
    if (!text.startsWith("-") || text === "-") {
      positional.push(text);
      continue;
    }
    const next = (): string | undefined => {
      const t = tokens[i + 1];
      if (t === undefined) return undefined;
      i++;
      return t;
    };
    if (text.startsWith("--")) {
      if (FLAG_LONG.has(text)) continue;
      const v = next();
      if (v !== undefined) take(text, v);
      continue;
    }
    // Short options may be bundled (-sL) and may carry their value attached (-XPOST).
    for (let j = 1; j < text.length; j++) {
      const letter = text[j];
      if (FLAG_SHORT.has(letter)) continue;
      const rest = text.slice(j + 1);
      const v = rest !== "" ? rest : next();
      if (v !== undefined) take("-" + letter, v);
      break;
    }
  }

  const command: ParsedCurl = { method: "GET", header };
  // The first word is the program (curl, curl.exe, a path to it), the second the URL.
  const rawUrl = positional[1]?.replace(/'/g, "");
  if (rawUrl !== undefined) {
    if (!isAbsoluteUrl(rawUrl)) return { ok: false, error: `Invalid URL: ${rawUrl}` };
    const noFragment = rawUrl.split("#")[0];
    const q = noFragment.indexOf("?");
    command.url = q < 0 ? noFragment : noFragment.slice(0, q);
    if (q >= 0) command.params = splitQuery(noFragment.slice(q + 1));
  }

  if (bodies.length === 1) command.data = parseBodyText(bodies[0]);
  else if (bodies.length > 1) {
    const merged: Record<string, string | undefined> = {};
    for (const b of bodies) {
      const eq = b.indexOf("=");
      if (eq < 0) merged[b] = undefined;
      else merged[b.slice(0, eq)] = b.slice(eq + 1);
    }
    command.data = merged;
  }
  if (form.length) command.form = form;
  command.method = method ?? (bodies.length || form.length ? "POST" : "GET");
  return { ok: true, command };
}

export function isValidCurl(source: unknown): boolean {
  return parseCurl(source).ok;
}
