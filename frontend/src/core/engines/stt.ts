// The one speech-to-text operation: the hosted service through the back end, or the user's
// provider from its curl template (a multipart form, the raw audio, or JSON with base64 audio).
import { parseCurl } from "../curl/parser";
import { buildRequestUrl, contentRangeHeader, extractVariables, getByPath, substitute, filledHeaders, redirectInit, type ValueMap } from "../curl/template";
import { hosted } from "../host/commands";
import { httpFetch } from "../host/http";
import { readAsBase64, readBlobBytes } from "../host/base64";
import { withStoredSecrets } from "../providers/secrets";
import type { CurlProvider, ProviderSelection } from "../providers/types";
import { errorText } from "../errorText";

export type Transcription = { ok: true; text: string } | { ok: false; message: string };

export interface SttRequest {
  /** The chosen speech-to-text provider; not needed in hosted mode. */
  provider?: CurlProvider;
  selectedProvider?: ProviderSelection;
  audio?: Blob;
  /** Hosted mode: the hosted service transcribes through the back end and the provider is not used. */
  hosted: boolean;
  /**
   * Ends the provider's request when the caller gives up on it, so a stalled provider holds no
   * connection. The back end bounds a hosted transcription by its own limit.
   */
  signal?: AbortSignal;
}

const failed = (message: string): Transcription => ({ ok: false, message });

const messageOf = (e: unknown) => errorText(e, "Unknown error");

export interface AudioLabel {
  fileName: string;
  type: string;
}

/** File name and content type by what the bytes hold (WAV, WebM, Ogg, MP4), as the hosted upload labels them. */
export async function labelAudio(audio: Blob): Promise<AudioLabel> {
  const head = await readBlobBytes(audio.slice(0, 12));
  const text = (from: number, to: number) => String.fromCharCode(...head.subarray(from, to));
  if (head.length >= 4 && head[0] === 0x1a && head[1] === 0x45 && head[2] === 0xdf && head[3] === 0xa3) return { fileName: "audio.webm", type: "audio/webm" };
  if (text(0, 4) === "OggS") return { fileName: "audio.ogg", type: "audio/ogg" };
  if (text(0, 4) === "RIFF" && text(8, 12) === "WAVE") return { fileName: "audio.wav", type: "audio/wav" };
  if (text(4, 8) === "ftyp") return { fileName: "audio.mp4", type: "audio/mp4" };
  const declared = audio.type.split(";")[0].trim().toLowerCase();
  if (declared === "audio/webm") return { fileName: "audio.webm", type: "audio/webm" };
  if (declared === "audio/ogg") return { fileName: "audio.ogg", type: "audio/ogg" };
  if (declared === "audio/mp4") return { fileName: "audio.mp4", type: "audio/mp4" };
  return { fileName: "audio.wav", type: "audio/wav" };
}

export async function transcribeHosted(audio: Blob): Promise<Transcription> {
  try {
    const audioBase64 = await readAsBase64(audio);
    const answer = await hosted.transcribeAudio(audioBase64);
    if (answer?.success && answer.transcription) return { ok: true, text: answer.transcription };
    return failed(answer?.error || "Transcription failed");
  } catch (e) {
    return failed(`Quenby STT Error: ${messageOf(e)}`);
  }
}

export async function transcribeAudio(request: SttRequest): Promise<Transcription> {
  try {
    if (request.hosted) {
      if (!request.audio) return failed("Audio file is required");
      return await transcribeHosted(request.audio);
    }
    return await providerTranscription(request);
  } catch (e) {
    return failed(messageOf(e));
  }
}

const normalName = (name: string) => name.toUpperCase().replace(/[-_]/g, "");

/** Replaces a header's value where it stands (names compared without letter case), or adds it. */
function putHeader(headers: [string, string][], name: string, value: string): [string, string][] {
  const at = headers.findIndex(([n]) => n.toLowerCase() === name.toLowerCase());
  if (at < 0) return [...headers, [name, value]];
  return headers.map((h, i) => (i === at ? [h[0], value] : h));
}

function formBody(form: string[], headers: [string, string][], map: ValueMap, audio: Blob, label: AudioLabel): FormData {
  const fields = form.map((f) => {
    const eq = f.indexOf("=");
    return eq < 0 ? { name: f, value: "" } : { name: f.slice(0, eq), value: f.slice(eq + 1) };
  });
  // The audio travels under the template's own audio field ("data_file", "media", ...), else "file".
  const audioField = fields.find((f) => f.value.includes("{{AUDIO}}"));
  const fileName = audioField?.name || "file";
  const headerNames = new Set(headers.map(([n]) => normalName(n)));
  const data = new FormData();
  data.append(fileName, new Blob([audio], { type: label.type }), label.fileName);
  for (const field of fields) {
    if (field === audioField || field.name.toLowerCase() === "file" || field.value === "") continue;
    if (headerNames.has(normalName(field.name))) continue;
    data.append(field.name, substitute(field.value, map));
  }
  return data;
}

const NO_TRANSCRIPTION = "No transcription found";

type BodyKind = "text" | "json" | "html" | "unknown";

/** What a reply's Content-Type says its body is. */
function bodyKind(contentType: string | null): BodyKind {
  const type = (contentType ?? "").split(";")[0].trim().toLowerCase();
  if (type === "text/html" || type === "application/xhtml+xml") return "html";
  const slash = type.indexOf("/");
  const subtype = slash < 0 ? "" : type.slice(slash + 1);
  if (subtype === "json" || subtype.endsWith("+json")) return "json";
  if (type.startsWith("text/") || type === "application/x-subrip") return "text";
  return "unknown";
}

/** The message of an answer's `error` member (its text, or its `message`), or undefined when it has none. */
function errorMessage(value: object): string | undefined {
  if (Array.isArray(value)) return undefined;
  const error = (value as Record<string, unknown>).error;
  if (error === undefined || error === null || error === false) return undefined;
  if (typeof error === "string" && error !== "") return error;
  const message = typeof error === "object" ? (error as Record<string, unknown>).message : undefined;
  if (typeof message === "string" && message !== "") return message;
  return JSON.stringify(error);
}

/**
 * The transcript of a 2xx reply. The content type decides first: text (a transcript, subtitles)
 * is the transcript as it is, even when it begins with "[Music]" or "<laughs>"; a page fails; a
 * JSON type must be one JSON value. Untyped, plain text is the transcript, but a body begun as
 * JSON or markup that does not parse fails. JSON is read by the provider's path, and an error
 * answer with nothing at the path fails: never words.
 */
export function readTranscript(text: string, responsePath: string, contentType: string | null = null): Transcription {
  const body = text.trim();
  const kind = bodyKind(contentType);
  if (kind === "html") return failed(NO_TRANSCRIPTION);
  if (kind === "text") return { ok: true, text: body };
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    if (kind === "json" || /^[{[<]/.test(body)) return failed(NO_TRANSCRIPTION);
    return { ok: true, text: body };
  }
  // A plain-text transcript that happens to be JSON (a number, a quoted string) is still the transcript.
  if (value === null || typeof value !== "object") return { ok: true, text: body };
  const path = responsePath || "text";
  const lowered = path.charAt(0).toLowerCase() + path.slice(1);
  for (const p of path === lowered ? [path] : [path, lowered]) {
    const found = getByPath(value, p);
    const t = typeof found === "string" ? found.trim() : typeof found === "number" || typeof found === "boolean" ? String(found) : "";
    if (t) return { ok: true, text: t };
  }
  const error = errorMessage(value);
  return failed(error === undefined ? NO_TRANSCRIPTION : `${NO_TRANSCRIPTION}: ${error}`);
}

function httpDetail(body: string, statusText: string): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
      const message = (parsed as Record<string, unknown>).message;
      if (typeof message === "string" && message !== "") return message;
    }
  } catch {
    /* not JSON: the text itself */
  }
  return body || statusText;
}

/** A provider's reply as read off the wire. */
export interface SttReply {
  status: number;
  statusText: string;
  contentType: string | null;
  text: string;
}

/** The transcript of a provider's reply, or the failure it stands for; never throws. */
export function readReply(reply: SttReply, responsePath: string): Transcription {
  if (reply.status < 200 || reply.status > 299) return failed(`HTTP ${reply.status}: ${httpDetail(reply.text, reply.statusText)}`);
  return readTranscript(reply.text, responsePath, reply.contentType);
}

async function providerTranscription(request: SttRequest): Promise<Transcription> {
  const { provider, selectedProvider, audio, signal } = request;
  if (!provider) return failed("Provider not provided");
  if (!selectedProvider) return failed("Selected provider not provided");
  if (!audio) return failed("Audio file is required");
  const parsed = parseCurl(provider.curl);
  if (!parsed.ok) return failed(`Failed to parse curl: ${parsed.error || "Unknown error"}`);
  if (audio.size === 0) return failed("Audio file is empty");
  const secrets = await withStoredSecrets(
    "STT",
    selectedProvider,
    extractVariables(provider.curl).map((v) => v.key),
  );
  if (!secrets.ok) return failed(secrets.message);

  const command = parsed.command;
  const map: ValueMap = {};
  for (const [k, v] of Object.entries(secrets.variables)) map[k.toUpperCase()] = String(v ?? "");
  const url = buildRequestUrl(command, map);
  let headers: [string, string][] = Object.entries(filledHeaders(command, map));
  const method = command.method || "POST";
  const label = await labelAudio(audio);

  let body: BodyInit | undefined;
  // The road follows the parsed command, so every spelling of a form option (-F"…", -Ffile=…) is a form.
  if (command.form?.length) {
    headers = headers.filter(([n]) => n.toLowerCase() !== "content-type");
    body = formBody(command.form ?? [], headers, map, audio, label);
  } else if (command.audioBody) {
    // Raw only when the body is the recording itself: a JSON body written with --data-binary
    // carries the audio as base64 text like any other.
    headers = putHeader(headers, "Content-Type", label.type);
    body = new Blob([audio], { type: label.type });
  } else {
    const data = substitute(command.data ?? {}, { ...map, AUDIO: await readAsBase64(audio) });
    body = JSON.stringify(data);
  }
  if (["GET", "HEAD"].includes(method.toUpperCase())) body = undefined;
  if (typeof body === "string") headers.push(...contentRangeHeader(command, new TextEncoder().encode(body).length));
  else if (body instanceof Blob) headers.push(...contentRangeHeader(command, body.size));

  let response: Response;
  try {
    if (!/^https?:\/\//i.test(url)) throw new Error(`unsupported address "${url}"`);
    response = await httpFetch(url, { method, headers, body, compressed: command.compressed, ...redirectInit(command), signal });
  } catch (e) {
    return failed(`Network error: ${messageOf(e)}`);
  }
  const text = await response.text().catch(() => "");
  const reply = { status: response.status, statusText: response.statusText, contentType: response.headers.get("content-type"), text };
  return readReply(reply, provider.responseContentPath);
}
