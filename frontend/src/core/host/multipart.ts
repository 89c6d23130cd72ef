// multipart/form-data built as bytes. WebKit cannot read a FormData holding a file back out of a
// Request ("Unable to read form data blob"), so the HTTP plugin's wrapper encodes forms itself.
import { readBlobBytes } from "./base64";

export interface EncodedForm {
  body: Uint8Array<ArrayBuffer>;
  /** "multipart/form-data; boundary=..." to send with the body. */
  contentType: string;
}

const encoder = new TextEncoder();

export function randomBoundary(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return "----HalvoraFormBoundary" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

// Names and file names go inside a quoted header parameter: quotes and line breaks are escaped as
// browsers escape them, so a field name can never add a header or end the part.
function quoted(text: string): string {
  return text.replace(/\r/g, "%0D").replace(/\n/g, "%0A").replace(/"/g, "%22");
}

function contains(haystack: Uint8Array, needle: Uint8Array): boolean {
  const first = needle[0];
  const last = haystack.length - needle.length;
  for (let i = haystack.indexOf(first); i >= 0 && i <= last; i = haystack.indexOf(first, i + 1)) {
    let j = 1;
    while (j < needle.length && haystack[i + j] === needle[j]) j++;
    if (j === needle.length) return true;
  }
  return false;
}

/** One part as the sender lays it out; the text of `data` goes as UTF-8. */
export interface FormPartSpec {
  /** Without a name the part carries none, as curl sends "=content". */
  name?: string;
  fileName?: string;
  type?: string;
  /** Header lines of the part's own, after its Content-Type; one naming Content-Disposition replaces the disposition. */
  headers?: string[];
  data: Uint8Array | string;
}

interface Part {
  head: string;
  data: Uint8Array;
}

function headOf(spec: FormPartSpec): string {
  const own = spec.headers ?? [];
  const lines: string[] = [];
  if (!own.some((h) => /^content-disposition:/i.test(h))) {
    let disposition = "Content-Disposition: form-data";
    if (spec.name !== undefined) disposition += `; name="${quoted(spec.name)}"`;
    if (spec.fileName !== undefined) disposition += `; filename="${quoted(spec.fileName)}"`;
    lines.push(disposition);
  }
  if (spec.type !== undefined) lines.push(`Content-Type: ${spec.type.replace(/[\r\n]/g, "")}`);
  return [...lines, ...own].map((l) => l + "\r\n").join("") + "\r\n";
}

async function partsOf(form: FormData): Promise<FormPartSpec[]> {
  const parts: FormPartSpec[] = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === "string") parts.push({ name, data: value });
    else parts.push({ name, fileName: value.name, type: value.type || "application/octet-stream", data: await readBlobBytes(value) });
  }
  return parts;
}

/** Encodes every entry of the form in order: text entries as UTF-8, files with their name and type. */
export async function encodeFormData(form: FormData, boundary?: string): Promise<EncodedForm> {
  return encodeFormParts(await partsOf(form), boundary);
}

/**
 * Encodes the parts in order. `boundary` is for tests; by default a random one is picked, and
 * picked again should the content hold it.
 */
export function encodeFormParts(specs: FormPartSpec[], boundary?: string): EncodedForm {
  const parts: Part[] = specs.map((p) => ({ head: headOf(p), data: typeof p.data === "string" ? encoder.encode(p.data) : p.data }));
  let mark = boundary ?? randomBoundary();
  const holds = (p: Part) => contains(p.data, encoder.encode(mark)) || p.head.includes(mark);
  while (boundary === undefined && parts.some(holds)) mark = randomBoundary();

  const pieces: Uint8Array[] = [];
  for (const part of parts) {
    pieces.push(encoder.encode(`--${mark}\r\n${part.head}`), part.data, encoder.encode("\r\n"));
  }
  pieces.push(encoder.encode(`--${mark}--\r\n`));
  const body = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    body.set(p, at);
    at += p.length;
  }
  return { body, contentType: `multipart/form-data; boundary=${mark}` };
}
