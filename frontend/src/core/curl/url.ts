// The URL of a command line, split and checked the way curl reads it.

/** Whether `text` is an absolute URL: a scheme and a host ("localhost:11434/v1" has neither, read as a URL of scheme "localhost"). */
function isAbsoluteUrl(text: string): boolean {
  try {
    return new URL(text).host !== "";
  } catch {
    return false;
  }
}

export interface UrlParts {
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
export function splitUrl(raw: string): UrlParts | undefined {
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
export const hasDotSegment = (path: string) => /\/\.\.?(\/|$)/.test(path);

/** Whether curl would read part of the URL as a pattern of several URLs ("{a,b}", "[1-3]"); placeholders and an IPv6 host are none. */
export function hasGlob(text: string): boolean {
  // An empty "[]" (a PHP-style list name, ?include[]=x) is sent as written.
  const rest = text.replace(/\{\{[A-Z_]+\}\}/g, "").replace(/^\[[0-9A-Fa-f:.]+(%[^\]]*)?\]/, "").replace(/\[\]/g, "");
  return /[{}[\]]/.test(rest);
}
