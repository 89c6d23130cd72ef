// The one chat operation: the hosted service through the back end, or the user's provider
// straight from the page. Answers arrive as pieces; a failure is a typed item after them, never
// text that looks like the model's.
import { parseCurl } from "../curl/parser";
import { buildChatRequest, contentRangeHeader, extractVariables, getByPath, redirectInit, streamDelta, type HistoryMessage } from "../curl/template";
import { httpFetch } from "../host/http";
import { hosted, onHostEvent } from "../host/commands";
import type { Unlisten } from "../host/bridge";
import { withStoredSecrets } from "../providers/secrets";
import type { CurlProvider, ProviderSelection } from "../providers/types";
import type { ResponseSettings } from "../settings/readers";
import { errorText } from "../errorText";
import { composeSystemPrompt } from "./compose";
import { heldIdsIn } from "../capture/heldImages";

export type ChatItem = { type: "piece"; text: string } | { type: "failure"; message: string };
export type ChatStream = AsyncGenerator<ChatItem, void, undefined>;
export type CollectedAnswer = { ok: true; text: string } | { ok: false; partial: string; message: string };

export interface ChatRequest {
  /** The chosen chat provider; not needed in hosted mode. */
  provider?: CurlProvider;
  selectedProvider?: ProviderSelection;
  /** The caller's base prompt; the engine adds the language line, the response settings and formatting rules. */
  systemPrompt?: string;
  /** The conversation's answer language code, stated first in the prompt when given. */
  language?: string;
  responseSettings: ResponseSettings;
  /** Hosted mode: the hosted service answers through the back end and the provider is not used. */
  hosted: boolean;
  /** Earlier messages, oldest first. */
  history?: HistoryMessage[];
  userMessage: string;
  /** Each picture's base64, or the reference of a screenshot the back end holds. */
  imagesBase64?: string[];
  signal?: AbortSignal;
}

export interface HostedChatRequest {
  systemPrompt: string;
  userMessage: string;
  imagesBase64?: string[];
  history?: HistoryMessage[];
  signal?: AbortSignal;
}

const piece = (text: string): ChatItem => ({ type: "piece", text });
const failure = (message: string): ChatItem => ({ type: "failure", message });

const messageOf = (e: unknown) => errorText(e, "Unknown error");

/** Joins a stream's pieces; a failure item gives the failure with what came before it. */
export async function collectAnswer(stream: AsyncIterable<ChatItem>): Promise<CollectedAnswer> {
  let text = "";
  for await (const item of stream) {
    if (item.type === "failure") return { ok: false, partial: text, message: item.message };
    text += item.text;
  }
  return { ok: true, text };
}

export async function* fetchAIResponse(request: ChatRequest): ChatStream {
  const { signal } = request;
  if (signal?.aborted) return;
  try {
    const systemPrompt = composeSystemPrompt(request.systemPrompt ?? "", request.responseSettings, request.language);
    if (request.hosted) {
      yield* streamHostedChat({
        systemPrompt,
        userMessage: request.userMessage,
        imagesBase64: request.imagesBase64,
        history: request.history,
        signal,
      });
      return;
    }
    yield* providerChat(request, systemPrompt);
  } catch (e) {
    yield failure(`Error in fetchAIResponse: ${messageOf(e)}`);
  }
}

// --- provider road ---

class ConfigurationError extends Error {}

// Stream events whose text sits where none of the shared candidates look (cohere's v2 chat).
const EXTRA_DELTA_PATHS = ["delta.message.content.text"];

export function pieceOfEvent(event: unknown, responsePath: string): string | undefined {
  const found = streamDelta(event, responsePath);
  if (found !== undefined) return found;
  for (const path of EXTRA_DELTA_PATHS) {
    const v = getByPath(event, path);
    if (typeof v === "string" && v !== "") return v;
  }
  return undefined;
}

/** Headers in the template's order, a replaced one (the forced Content-Type) where its namesake stood. */
function inTemplateOrder(templateNames: string[], headers: Record<string, string>): [string, string][] {
  const entries = Object.entries(headers);
  const out: [string, string][] = [];
  const used = new Set<number>();
  for (const name of templateNames) {
    const at = entries.findIndex(([n], i) => !used.has(i) && n.toLowerCase() === name.toLowerCase());
    if (at < 0) continue;
    used.add(at);
    out.push(entries[at]);
  }
  entries.forEach((e, i) => {
    if (!used.has(i)) out.push(e);
  });
  return out;
}

async function* providerChat(request: ChatRequest, systemPrompt: string): ChatStream {
  const { provider, selectedProvider, signal } = request;
  const images = request.imagesBase64 ?? [];
  if (!provider) throw new ConfigurationError("Provider not provided");
  if (!selectedProvider) throw new ConfigurationError("Selected provider not provided");
  const parsed = parseCurl(provider.curl);
  if (!parsed.ok) throw new ConfigurationError(`Failed to parse curl: ${parsed.error || "Unknown error"}`);
  const needed = extractVariables(provider.curl).map((v) => v.key);
  const secrets = await withStoredSecrets("AI", selectedProvider, needed);
  if (!secrets.ok) throw new ConfigurationError(secrets.message);
  for (const key of needed) {
    if (!(secrets.variables[key] ?? "").trim()) throw new ConfigurationError(`Missing required variable: ${key}. Please configure it in settings.`);
  }
  if (!request.userMessage) throw new ConfigurationError("User message is required");
  if (images.length > 0 && !provider.curl.includes("{{IMAGE}}")) {
    throw new ConfigurationError(`Provider ${provider.id || "unknown"} does not support image input`);
  }

  const built = buildChatRequest({
    command: parsed.command,
    streaming: provider.streaming,
    variables: secrets.variables,
    systemPrompt,
    history: request.history ?? [],
    text: request.userMessage,
    images,
  });
  const method = built.method || "POST";
  const body = method.toUpperCase() === "GET" ? undefined : built.body;

  let response: Response;
  try {
    if (!/^https?:\/\//i.test(built.url)) throw new Error(`unsupported address "${built.url}"`);
    response = await httpFetch(built.url, {
      method,
      headers: [...inTemplateOrder(Object.keys(parsed.command.header), built.headers), ...(body === undefined ? [] : contentRangeHeader(parsed.command, new TextEncoder().encode(body).length))],
      body,
      heldImages: heldIdsIn(images),
      compressed: parsed.command.compressed,
      omitHeaders: parsed.command.omitHeaders,
      ...redirectInit(parsed.command),
      signal,
    });
  } catch (e) {
    if (signal?.aborted) return;
    yield failure(`Network error during API request: ${messageOf(e)}`);
    return;
  }

  if (!response.ok) {
    const body = await response.text().catch(() => "");
    if (signal?.aborted) return;
    yield failure(`API request failed: ${response.status} ${response.statusText}${body ? ` - ${body}` : ""}`);
    return;
  }

  if (!provider.streaming) {
    let value: unknown;
    try {
      value = JSON.parse(await response.text());
    } catch (e) {
      if (signal?.aborted) return;
      yield failure(`Failed to parse non-streaming response: ${messageOf(e)}`);
      return;
    }
    const answer = getByPath(value, provider.responseContentPath);
    const text = answer === undefined ? "" : typeof answer === "string" ? answer : JSON.stringify(answer);
    if (text) yield piece(text);
    return;
  }

  if (!response.body) {
    yield failure("Streaming not supported or response body missing");
    return;
  }
  yield* readEventStream(response.body, provider.responseContentPath, signal);
}

/** Data lines of a server-sent event stream, each parsed and reduced to its answer text. */
async function* readEventStream(body: ReadableStream<Uint8Array>, responsePath: string, signal?: AbortSignal): ChatStream {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  let finished = false;
  const handle = (line: string): ChatItem | undefined => {
    if (!line.startsWith("data:")) return undefined;
    const payload = line.slice(5).trim();
    if (payload === "" || payload === "[DONE]") return undefined;
    let event: unknown;
    try {
      event = JSON.parse(payload);
    } catch {
      return undefined;
    }
    // An event without answer text (an error a provider reports mid-stream too) is skipped.
    const text = pieceOfEvent(event, responsePath);
    return text ? piece(text) : undefined;
  };
  try {
    for (;;) {
      if (signal?.aborted) return;
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (e) {
        finished = true;
        if (signal?.aborted) return;
        yield failure(`Error reading stream: ${messageOf(e)}`);
        return;
      }
      if (signal?.aborted) return;
      if (chunk.done) {
        finished = true;
        // A last line without its line feed still carries answer text.
        const rest = (buffer + decoder.decode()).replace(/\r$/, "");
        const item = handle(rest);
        if (item) yield item;
        return;
      }
      buffer += decoder.decode(chunk.value, { stream: true });
      let nl: number;
      while ((nl = buffer.indexOf("\n")) >= 0) {
        const line = buffer.slice(0, nl).replace(/\r$/, "");
        buffer = buffer.slice(nl + 1);
        const item = handle(line);
        if (item) {
          yield item;
          if (signal?.aborted) return;
        }
      }
    }
  } finally {
    if (!finished) reader.cancel().catch(() => {});
  }
}

// --- hosted road ---

// One hosted stream at a time in this page: the back end's events carry no request identity,
// so a stream starts only after the previous one's command has settled.
let hostedTail: Promise<void> = Promise.resolve();

function takeHostedTurn(): { ready: Promise<void>; release: () => void } {
  let release!: () => void;
  const mine = new Promise<void>((r) => (release = r));
  const ready = hostedTail;
  hostedTail = ready.then(() => mine);
  return { ready, release };
}

function abortable(wait: Promise<void>, signal?: AbortSignal): Promise<boolean> {
  if (!signal) return wait.then(() => true);
  if (signal.aborted) return Promise.resolve(false);
  return new Promise((resolve) => {
    const onAbort = () => resolve(false);
    signal.addEventListener("abort", onAbort, { once: true });
    wait.then(() => {
      signal.removeEventListener("abort", onAbort);
      resolve(true);
    });
  });
}

/** The hosted-road form of the history: one text part per message, oldest first. */
export function hostedHistory(history: HistoryMessage[]): string | undefined {
  if (history.length === 0) return undefined;
  return JSON.stringify(history.map((m) => ({ role: m.role, content: [{ type: "text", text: m.content }] })));
}

type Settled = { ok: true; answer: unknown } | { ok: false; message: string };

export async function* streamHostedChat(request: HostedChatRequest): ChatStream {
  const { signal } = request;
  if (signal?.aborted) return;
  const turn = takeHostedTurn();
  let command: Promise<void> | undefined;
  let settled: Settled | undefined;
  let completed: string | undefined;
  let ended = false;
  const offs: Unlisten[] = [];
  const pieces: string[] = [];
  let wake: (() => void) | undefined;
  const poke = () => {
    const w = wake;
    wake = undefined;
    w?.();
  };
  signal?.addEventListener("abort", poke);
  try {
    if (!(await abortable(turn.ready, signal))) return;
    try {
      offs.push(
        await onHostEvent("chat_stream_chunk", (p) => {
          pieces.push(typeof p === "string" ? p : "");
          poke();
        }),
      );
      offs.push(
        await onHostEvent("chat_stream_complete", (p) => {
          completed = typeof p === "string" ? p : "";
          poke();
        }),
      );
    } catch (e) {
      yield failure(`API Error: ${messageOf(e)}`);
      return;
    }
    if (signal?.aborted) return;

    const images = request.imagesBase64 ?? [];
    command = hosted
      .chatStreamResponse({
        userMessage: request.userMessage,
        systemPrompt: request.systemPrompt,
        imageBase64: images.length === 0 ? undefined : images.length === 1 ? images[0] : images,
        history: hostedHistory(request.history ?? []),
      })
      .then(
        (answer) => void (settled = { ok: true, answer }),
        (e) => void (settled = { ok: false, message: messageOf(e) }),
      )
      .finally(poke);

    let handed = 0;
    let text = "";
    for (;;) {
      if (signal?.aborted) return;
      while (handed < pieces.length) {
        const p = pieces[handed++];
        if (!p) continue;
        text += p;
        yield piece(p);
        if (signal?.aborted) return;
      }
      if (completed !== undefined || settled) break;
      await new Promise<void>((r) => (wake = r));
    }
    ended = true;
    // The whole answer (completion payload or the command's value) covers pieces whose events
    // were lost.
    const done = settled as Settled | undefined;
    const whole = completed ?? (done?.ok && typeof done.answer === "string" ? done.answer : undefined);
    if (whole !== undefined && whole.length > text.length && whole.startsWith(text)) yield piece(whole.slice(text.length));
    if (done && !done.ok) yield failure(`API Error: ${done.message}`);
  } finally {
    signal?.removeEventListener("abort", poke);
    for (const off of offs) off();
    if (command && !settled && !ended) {
      // Abandoned while running: stop the back-end request too.
      hosted.cancelChatStream().catch((e) => console.error("Failed to cancel chat stream:", e));
    }
    if (command) command.finally(turn.release);
    else turn.release();
  }
}
