// A fetch-compatible function over the HTTP plugin: streamed body, abort, any http(s) address.
import { invoke } from "./bridge";
import { base64ToBytes, bytesToBase64 } from "./base64";
import { encodeFormData } from "./multipart";

interface FetchSendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

interface BodyPiece {
  data: string;
  done: boolean;
}

export interface HttpInit extends RequestInit {
  connectTimeout?: number;
  /**
   * Asks the back end to negotiate compression as curl --compressed does (every encoding its
   * libcurl decodes) and to hand the body over decoded. A page's own fetch needs no asking: the
   * web view negotiates and decodes by itself, and Accept-Encoding is no header a page may set.
   */
  compressed?: boolean;
  /** Ids of held screenshots whose references in the body the back end replaces by their base64. */
  heldImages?: string[];
  /**
   * Headers not to send unless the caller gives them a value, not even those the sender makes
   * itself (libcurl's Accept, a text body's Content-Type): curl's "-H 'Name:'".
   */
  omitHeaders?: string[];
  /** Redirects followed at most (-1: no limit); 0: a redirect is the answer. Absent: the back end's own limit. */
  maxRedirections?: number;
  /** The schemes a redirect may lead to ("http", "https"). Absent: both. */
  redirectProtocols?: string[];
}

/** Called with the time each body piece arrives from the plugin; set only by the stream benchmark. */
let bodyReadProbe: ((at: number) => void) | null = null;
export function setBodyReadProbe(probe: ((at: number) => void) | null): void {
  bodyReadProbe = probe;
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

function abortError(signal?: AbortSignal | null): Error {
  const reason = signal?.reason;
  if (reason instanceof Error) return reason;
  return new DOMException("The operation was aborted.", "AbortError");
}

type HeaderPairs = [string, string][];

function pairsOf(given: HeadersInit | undefined): HeaderPairs {
  const pairs = Array.isArray(given) ? given : given instanceof Headers ? [...given] : given ? Object.entries(given) : [];
  return pairs.map(([n, v]): [string, string] => [String(n), String(v)]);
}

// A Request holds Latin-1 text only (a ByteString); a value beyond it ("日本") would make it throw.
const fitsRequest = ([name, value]: [string, string]) => ![...name, ...value].some((c) => c.charCodeAt(0) > 0xff);

/**
 * The caller's headers in the caller's order (Headers would sort them), names in lower case as
 * Headers gives them, then any the request added itself, such as a form body's content type,
 * unless the caller omits it. The web view's Request drops the names a page may not set (Cookie,
 * Referer, Accept-Encoding…); the plugin is no browser request, so those go with the caller's own
 * value, and so do values beyond Latin-1, which the back end sends as UTF-8, as curl does.
 */
function orderedHeaders(pairs: HeaderPairs, merged: Headers, omit: Set<string>): HeaderPairs {
  const out: HeaderPairs = [];
  const seen = new Set<string>();
  for (const [name] of pairs) {
    const lower = name.toLowerCase();
    if (seen.has(lower)) continue;
    seen.add(lower);
    const same = pairs.filter(([n]) => n.toLowerCase() === lower);
    // As Headers would hold it: values trimmed of HTTP blanks, repeats joined.
    const own = () => same.map(([, v]) => v.replace(/^[\t\n\r ]+|[\t\n\r ]+$/g, "")).join(", ");
    out.push([lower, same.every(fitsRequest) ? (merged.get(lower) ?? own()) : own()]);
  }
  merged.forEach((value, name) => {
    if (!seen.has(name) && !omit.has(name)) out.push([name, value]);
  });
  return out;
}

async function encodeBody(input: Request): Promise<string | null> {
  if (input.body === null) return null;
  const buf = new Uint8Array(await input.arrayBuffer());
  return bytesToBase64(buf);
}

export async function httpFetch(input: string | URL | Request, init: HttpInit = {}): Promise<Response> {
  const signal = init.signal ?? (input instanceof Request ? input.signal : undefined);
  if (signal?.aborted) throw abortError(signal);
  // Request does the body encoding (URLSearchParams, Blobs) and header merging; forms are encoded
  // here, as WebKit cannot read a form holding a file out of a Request.
  const { connectTimeout, heldImages, compressed, omitHeaders, maxRedirections, redirectProtocols, ...rest } = init;
  const given = pairsOf(init.headers);
  rest.headers = given.filter(fitsRequest);
  if (rest.body instanceof FormData) {
    const form = await encodeFormData(rest.body);
    const headers = new Headers(rest.headers);
    if (!headers.has("content-type")) headers.set("content-type", form.contentType);
    rest.body = form.body;
    rest.headers = headers;
  }
  const req = new Request(input, { ...rest, signal: undefined });
  const omit = new Set((omitHeaders ?? []).map((n) => n.toLowerCase()));
  const headers = orderedHeaders(given, req.headers, omit);
  const sent = new Set(headers.map(([n]) => n));
  const omitted = [...omit].filter((n) => !sent.has(n));
  const data = await encodeBody(req);
  if (signal?.aborted) throw abortError(signal);

  const clientConfig: Record<string, unknown> = { method: req.method, url: req.url, headers, data };
  if (connectTimeout !== undefined) clientConfig.connectTimeout = connectTimeout;
  if (compressed) clientConfig.compressed = true;
  if (omitted.length) clientConfig.omitHeaders = omitted;
  if (heldImages?.length) clientConfig.heldImages = heldImages;
  if (maxRedirections !== undefined) clientConfig.maxRedirections = maxRedirections;
  if (redirectProtocols !== undefined) clientConfig.redirectProtocols = redirectProtocols;
  const rid = await invoke<number>("plugin:http|fetch", { clientConfig });

  let onAbort: (() => void) | undefined;
  const aborted = new Promise<never>((_, reject) => {
    onAbort = () => {
      invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
      reject(abortError(signal));
    };
    signal?.addEventListener("abort", onAbort, { once: true });
  });
  aborted.catch(() => {});
  let answer: FetchSendAnswer;
  try {
    answer = await Promise.race([invoke<FetchSendAnswer>("plugin:http|fetch_send", { rid }), aborted]);
  } finally {
    if (onAbort) signal?.removeEventListener("abort", onAbort);
  }

  const bodyRid = answer.rid;
  let finished = false;
  const cancelBody = () => {
    if (finished) return;
    finished = true;
    invoke("plugin:http|fetch_cancel_body", { rid: bodyRid }).catch(() => {});
  };
  let body: ReadableStream<Uint8Array> | null = null;
  if (!NULL_BODY_STATUS.has(answer.status) && req.method !== "HEAD") {
    body = new ReadableStream<Uint8Array>({
      start(controller) {
        if (!signal) return;
        const stop = () => {
          cancelBody();
          try {
            controller.error(abortError(signal));
          } catch {
            /* already closed */
          }
        };
        if (signal.aborted) stop();
        else signal.addEventListener("abort", stop, { once: true });
      },
      async pull(controller) {
        if (finished) return;
        try {
          const piece = await invoke<BodyPiece>("plugin:http|fetch_read_body", { rid: bodyRid });
          bodyReadProbe?.(performance.now());
          if (finished) return;
          const bytes = piece.data ? base64ToBytes(piece.data) : new Uint8Array();
          if (bytes.length) controller.enqueue(bytes);
          if (piece.done) {
            finished = true;
            controller.close();
          }
        } catch (e) {
          finished = true;
          controller.error(e);
        }
      },
      cancel() {
        cancelBody();
      },
    });
  }
  const response = new Response(body, {
    status: answer.status,
    statusText: answer.statusText,
    headers: answer.headers,
  });
  Object.defineProperty(response, "url", { value: answer.url || req.url });
  return response;
}
