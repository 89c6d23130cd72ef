// Text out of PDF and Word files, bounded: a document is refused before it is unpacked when it would
// unpack past a limit, and reading stops at the text length the caller will ever use. No React, no
// host calls: this runs in the page's document worker as well as in the page.
import { checkPdfStreams } from "./pdfStreams";
import { declaredUnpackedSize, readZipDirectory, unpacksWithinStatedSize } from "./zipDirectory";

export const DOCX_UNPACKED_LIMIT_BYTES = 64 * 1024 * 1024;
export const PDF_PAGE_LIMIT = 2000;

export interface ReadLimits {
  /** Characters of text wanted; reading stops once this many are there. */
  textLength: number;
}

export type ReadResult = { ok: true; text: string } | { ok: false; reason: string };

const MB = 1024 * 1024;

/** The text with its first `limit` characters after leading white space, the rest dropped. */
export function clipText(text: string, limit: number): string {
  return text.trimStart().slice(0, limit).trimEnd();
}

export async function readDocx(data: ArrayBuffer, limits: ReadLimits): Promise<ReadResult> {
  const bytes = new Uint8Array(data);
  const directory = readZipDirectory(bytes);
  if (!directory.ok) return directory;
  const tooLarge = { ok: false as const, reason: `it unpacks to more than ${DOCX_UNPACKED_LIMIT_BYTES / MB} MB` };
  if (declaredUnpackedSize(directory.entries) > DOCX_UNPACKED_LIMIT_BYTES) return tooLarge;
  for (const entry of directory.entries) {
    if (!(await unpacksWithinStatedSize(bytes, entry))) return { ok: false, reason: `its zip directory gives a wrong size for ${entry.name}` };
  }
  const mammoth = (await import("mammoth/mammoth.browser.js")).default;
  const result = await mammoth.extractRawText({ arrayBuffer: data });
  return { ok: true, text: clipText(result.value, limits.textLength) };
}

// The legacy build: it carries the fallbacks the web view needs.
export async function readPdf(data: ArrayBuffer, limits: ReadLimits): Promise<ReadResult> {
  // The library unpacks what it reads whole: what it could unpack is measured first.
  const unpacked = await checkPdfStreams(new Uint8Array(data));
  if (!unpacked.ok) return unpacked;
  const [pdfjs, worker] = await Promise.all([import("pdfjs-dist/legacy/build/pdf.mjs"), import("pdfjs-dist/legacy/build/pdf.worker.min.mjs?url")]);
  pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
  const doc = await pdfjs.getDocument({ data: new Uint8Array(data), isEvalSupported: false }).promise;
  try {
    if (doc.numPages > PDF_PAGE_LIMIT) return { ok: false, reason: `it has ${doc.numPages} pages, more than ${PDF_PAGE_LIMIT}` };
    const pages: string[] = [];
    let length = 0;
    for (let n = 1; n <= doc.numPages && length < limits.textLength; n++) {
      const page = await doc.getPage(n);
      // Read the text stream by hand: getTextContent iterates it with for-await, which the web view's
      // streams do not offer.
      const reader = page.streamTextContent().getReader();
      let text = "";
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        for (const item of (value as { items: ({ str: string; hasEOL: boolean } | object)[] }).items) {
          if (!("str" in item)) continue;
          text += item.str + (item.hasEOL ? "\n" : "");
        }
        // The rest of the stream is left unread; destroying the document ends it (cancelling it
        // here upsets the library's worker).
        if (length + text.length >= limits.textLength) break;
      }
      const trimmed = text.trim();
      if (trimmed) {
        pages.push(trimmed);
        length += trimmed.length + 2;
      }
    }
    return { ok: true, text: clipText(pages.join("\n\n"), limits.textLength) };
  } finally {
    await doc.destroy();
  }
}
