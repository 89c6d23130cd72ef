// Where and how a line's request goes: the schemes --proto and --proto-redir allow, whether and
// how far -L follows redirects (--max-redirs), read as curl 7.88 reads them, and the options that
// change the request's protocol or bytes only in some lines.
import { Refusal } from "./refusals";

/** The schemes a provider template can send over; other protocols matter only as they take these away. */
export type Scheme = "http" | "https";
const SCHEMES: readonly Scheme[] = ["http", "https"];

/** How redirects are followed: at most `max` of them (-1: no limit), only to `schemes`. */
export interface Redirects {
  max: number;
  schemes: Scheme[];
}

/** curl's own limit of followed redirects, without --max-redirs. */
export const CURL_MAX_REDIRECTS = 50;

/**
 * The schemes of `value` ("=https", "-all,+http", "https"), starting from every scheme, as curl
 * reads them: comma-separated names, each after modifiers "+" (allow), "-" (deny), "=" (only
 * this). A name curl does not know is ignored, except that "=" with it allows nothing. Undefined
 * for a value curl refuses (a name missing after its modifiers, another sign before it).
 */
export function readSchemes(value: string): Set<Scheme> | undefined {
  const allowed = new Set<Scheme>(SCHEMES);
  for (const token of value.split(",")) {
    if (token === "") continue;
    let action: "allow" | "deny" | "set" = "allow";
    let i = 0;
    for (; i < token.length && !/[A-Za-z0-9]/.test(token[i]); i++) {
      if (token[i] === "=") action = "set";
      else if (token[i] === "-") action = "deny";
      else if (token[i] === "+") action = "allow";
      else return undefined;
    }
    if (i === token.length) return undefined;
    const name = token.slice(i).toLowerCase();
    const named = name === "all" ? SCHEMES : SCHEMES.filter((s) => s === name);
    if (action === "set") allowed.clear();
    for (const s of named) {
      if (action === "deny") allowed.delete(s);
      else allowed.add(s);
    }
  }
  return allowed;
}

/** The limit of --max-redirs: a whole number from -1 up, blanks before it as curl allows; undefined for another text. */
export function readMaxRedirects(value: string): number | undefined {
  if (!/^\s*[-+]?\d+$/.test(value)) return undefined;
  const n = Number(value);
  return Number.isSafeInteger(n) && n >= -1 ? n : undefined;
}

/**
 * How the request follows redirects: not at all without -L, nor when no redirect may be followed
 * (--max-redirs 0, or no scheme left for one): the redirect is then the answer, where curl stops
 * at it too. Without --proto or --proto-redir (undefined) every scheme is allowed.
 */
export function redirectsOf(location: boolean, max: number, allowed?: Set<Scheme>, allowedOnRedirect?: Set<Scheme>): Redirects | undefined {
  if (!location || max === 0) return undefined;
  const schemes = SCHEMES.filter((s) => (allowed?.has(s) ?? true) && (allowedOnRedirect?.has(s) ?? true));
  return schemes.length ? { max, schemes } : undefined;
}

export interface Transport {
  scheme: string;
  location: boolean;
  proto?: { written: string; schemes: Set<Scheme> };
  http2?: string;
  cookieJar?: string;
  lineEnds?: string;
  hasForm: boolean;
}

/** The refusal of an option that, in this line, makes curl send otherwise than a template can, or not at all. */
export function transportRefusal(t: Transport): Refusal | undefined {
  const scheme = t.scheme.toLowerCase();
  if (t.proto && !t.proto.schemes.has(scheme as Scheme)) {
    const w = t.proto.written;
    return new Refusal(w, `Option ${w} does not allow the URL's scheme "${scheme}", so curl sends nothing: allow it, or write the URL with a scheme the option allows`);
  }
  if (t.http2 && scheme === "http") {
    const w = t.http2;
    return new Refusal(w, `Option ${w} asks the http:// server to switch to HTTP/2 (Upgrade: h2c): a provider template speaks HTTP/1.1 to it, as curl does without the option`);
  }
  if (t.cookieJar && t.location) {
    const w = t.cookieJar;
    return new Refusal(w, `Option ${w} with -L sends the cookies an answer sets on the redirected request: a provider template keeps no cookies`);
  }
  if (t.lineEnds && t.hasForm) {
    const w = t.lineEnds;
    return new Refusal(w, `Option ${w} ends the form's lines with CR CR LF: a provider template sends the form as curl does without the option`);
  }
  return undefined;
}
