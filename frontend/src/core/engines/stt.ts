// The one speech-to-text operation: the hosted service through the back end, or the user's
// provider from its curl template (a multipart form, the raw audio, or JSON with base64 audio).
import { parseCurl } from "../curl/parser";
import { buildRequestUrl, contentRangeHeader, extractVariables, getByPath, substitute, filledHeaders, redirectInit, type ValueMap } from "../curl/template";
import { typeByFileName, type FormPart } from "../curl/formField";
import { encodeFormParts, type EncodedForm, type FormPartSpec } from "../host/multipart";
import { hosted } from "../host/commands";
import { httpFetch } from "../host/http";
import { readAsBase64, readBlobBytes } from "../host/base64";
import { withStoredSecrets } from "../providers/secrets";
import type { CurlProvider, ProviderSelection } from "../providers/types";
import { errorText } from "../errorText";
import { subtitleText } from "./subtitles";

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

/**
 * The form of a template's -F fields. The recording travels first, under the template's own
 * audio field ("data_file", "media", ...), else "file"; each field keeps the type, file name and
 * headers its line gives, filled with the values as written.
 */
function formBody(form: FormPart[], headers: [string, string][], map: ValueMap, audio: Uint8Array, label: AudioLabel): EncodedForm {
  const fill = (text: string) => substitute(text, map);
  const audioField = form.find((f) => f.recording !== undefined || f.value.includes("{{AUDIO}}"));
  const headerNames = new Set(headers.map(([n]) => normalName(n)));
  // "<{{AUDIO}}" sends the recording as the field's content: no file name, no type unless given.
  const asContent = audioField?.recording === "<";
  const parts: FormPartSpec[] = [
    {
      name: audioField ? audioField.name : "file",
      fileName: audioField?.fileName !== undefined ? fill(audioField.fileName) : asContent ? undefined : label.fileName,
      type: audioField?.type !== undefined ? fill(audioField.type) : asContent ? undefined : label.type,
      headers: (audioField?.headers ?? []).map(fill),
      data: audio,
    },
  ];
  for (const field of form) {
    const name = field.name ?? "";
    if (field === audioField || name.toLowerCase() === "file" || field.value === "") continue;
    if (headerNames.has(normalName(name))) continue;
    const fileName = field.fileName === undefined ? undefined : fill(field.fileName);
    const type = field.type !== undefined ? fill(field.type) : fileName === undefined ? undefined : typeByFileName(fileName);
    parts.push({ name: field.name, fileName, type, headers: field.headers.map(fill), data: fill(field.value) });
  }
  return encodeFormParts(parts);
}

const NO_TRANSCRIPTION = "No transcription found";

type BodyKind = "text" | "subtitles" | "json" | "problem" | "html" | "unknown";

/** The media type of a Content-Type value, lower-cased, without its parameters. */
const mediaType = (contentType: string | null) => (contentType ?? "").split(";")[0].trim().toLowerCase();

/** What a reply's Content-Type says its body is. */
function bodyKind(type: string): BodyKind {
  if (type === "text/html" || type === "application/xhtml+xml") return "html";
  if (type === "application/problem+json") return "problem";
  const slash = type.indexOf("/");
  const subtype = slash < 0 ? "" : type.slice(slash + 1);
  if (subtype === "json" || subtype.endsWith("+json")) return "json";
  if (type === "text/vtt" || type === "application/x-subrip" || type === "text/srt") return "subtitles";
  if (type.startsWith("text/")) return "text";
  return "unknown";
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

const textMember = (value: unknown, key: string): string | undefined => {
  const member = isRecord(value) ? value[key] : undefined;
  return typeof member === "string" && member !== "" ? member : undefined;
};

/** The message of an answer's `error` member (its text, or its `message`), or undefined when it has none. */
function errorMessage(value: Record<string, unknown>): string | undefined {
  const error = value.error;
  if (error === undefined || error === null || error === false) return undefined;
  if (typeof error === "string" && error !== "") return error;
  return textMember(error, "message") ?? JSON.stringify(error);
}

/** The message of a problem document: its detail, its title, its `error`, else the whole of it. */
const problemMessage = (value: Record<string, unknown>): string =>
  textMember(value, "detail") ?? textMember(value, "title") ?? errorMessage(value) ?? JSON.stringify(value);

function parsed(body: string): { value: unknown } | undefined {
  try {
    return { value: JSON.parse(body) };
  } catch {
    return undefined;
  }
}

/** The transcript of a reply that is one JSON object or list, read at the provider's path. */
function transcriptOfJson(value: object, responsePath: string, problem: boolean): Transcription {
  const path = responsePath || "text";
  const lowered = path.charAt(0).toLowerCase() + path.slice(1);
  for (const p of path === lowered ? [path] : [path, lowered]) {
    const found = getByPath(value, p);
    const t = typeof found === "string" ? found.trim() : typeof found === "number" || typeof found === "boolean" ? String(found) : "";
    if (t) return { ok: true, text: t };
  }
  if (!isRecord(value)) return failed(NO_TRANSCRIPTION);
  const error = problem ? problemMessage(value) : errorMessage(value);
  return failed(error === undefined ? NO_TRANSCRIPTION : `${NO_TRANSCRIPTION}: ${error}`);
}

/**
 * The transcript of a 2xx reply. The content type decides first: a page fails; subtitles give
 * their cues' words; text is the transcript as it is, even when it begins with "[Music]" or
 * "<laughs>", unless it is one JSON object, which is read as JSON is; a JSON type must be one
 * JSON value. Untyped, plain text is the transcript, but a body begun as JSON or markup that
 * does not parse fails. JSON is read by the provider's path, and an error answer with nothing at
 * the path fails: never words. A blank reply has none either.
 */
export function readTranscript(text: string, responsePath: string, contentType: string | null = null): Transcription {
  const body = text.trim();
  const type = mediaType(contentType);
  const kind = bodyKind(type);
  if (kind === "html" || body === "") return failed(NO_TRANSCRIPTION);
  const typedJson = kind === "json" || kind === "problem";
  const cues = typedJson ? undefined : subtitleText(text, type === "text/vtt");
  if (cues !== undefined) return cues ? { ok: true, text: cues } : failed(NO_TRANSCRIPTION);
  const json = parsed(body);
  if (kind === "text" || kind === "subtitles") return json && isRecord(json.value) ? transcriptOfJson(json.value, responsePath, false) : { ok: true, text: body };
  if (!json) return typedJson || /^[{[<]/.test(body) ? failed(NO_TRANSCRIPTION) : { ok: true, text: body };
  // A plain-text transcript that happens to be JSON (a number, a quoted string) is still the transcript.
  if (json.value === null || typeof json.value !== "object") return { ok: true, text: body };
  return transcriptOfJson(json.value, responsePath, kind === "problem");
}

/** The detail of a failed reply: its JSON `message`, a problem document's detail or title, else its text or the status text. */
function httpDetail(body: string, statusText: string, contentType: string | null): string {
  const json = parsed(body);
  const message = textMember(json?.value, "message");
  if (message) return message;
  if (json && mediaType(contentType) === "application/problem+json" && isRecord(json.value)) {
    const problem = textMember(json.value, "detail") ?? textMember(json.value, "title");
    if (problem) return problem;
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
  if (reply.status < 200 || reply.status > 299) return failed(`HTTP ${reply.status}: ${httpDetail(reply.text, reply.statusText, reply.contentType)}`);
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
  if (command.formParts?.length) {
    headers = headers.filter(([n]) => n.toLowerCase() !== "content-type");
    const form = formBody(command.formParts, headers, map, await readBlobBytes(audio), label);
    headers = [...headers, ["Content-Type", form.contentType]];
    body = form.body;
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
    response = await httpFetch(url, { method, headers, body, compressed: command.compressed, omitHeaders: command.omitHeaders, ...redirectInit(command), signal });
  } catch (e) {
    return failed(`Network error: ${messageOf(e)}`);
  }
  const text = await response.text().catch(() => "");
  const reply = { status: response.status, statusText: response.statusText, contentType: response.headers.get("content-type"), text };
  return readReply(reply, provider.responseContentPath);
}
