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

interface Part {
  head: string;
  data: Uint8Array;
}

async function partsOf(form: FormData): Promise<Part[]> {
  const parts: Part[] = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === "string") {
      parts.push({ head: `Content-Disposition: form-data; name="${quoted(name)}"\r\n\r\n`, data: encoder.encode(value) });
    } else {
      const type = value.type || "application/octet-stream";
      parts.push({
        head: `Content-Disposition: form-data; name="${quoted(name)}"; filename="${quoted(value.name)}"\r\nContent-Type: ${type.replace(/[\r\n]/g, "")}\r\n\r\n`,
        data: await readBlobBytes(value),
      });
    }
  }
  return parts;
}

/**
 * Encodes every entry of the form in order: text entries as UTF-8, files with their name and type.
 * `boundary` is for tests; by default a random one is picked, and picked again should the content
 * hold it.
 */
export async function encodeFormData(form: FormData, boundary?: string): Promise<EncodedForm> {
  const parts = await partsOf(form);
  let mark = boundary ?? randomBoundary();
  while (boundary === undefined && parts.some((p) => contains(p.data, encoder.encode(mark)))) mark = randomBoundary();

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
