// Product documents as text: plain-text formats as they are, PDF and Word (.docx) converted on
// upload with their libraries loaded only when such a file comes. Only as much text is kept as the
// knowledge block ever puts in a prompt.
import { KNOWLEDGE_TEXT_LIMIT } from "../core/context/knowledge";
import { clipText, DOCX_UNPACKED_LIMIT_BYTES, readDocx, readPdf, type ReadLimits, type ReadResult } from "./documentReading";
import type { ReadRequest } from "./documentReading.worker";
import { readInWorker } from "./readingAway";
import { errorText } from "../core/errorText";

export type DocumentKind = "text" | "pdf" | "docx";

const KINDS: Record<string, DocumentKind> = {
  ".txt": "text",
  ".text": "text",
  ".md": "text",
  ".markdown": "text",
  ".csv": "text",
  ".tsv": "text",
  ".pdf": "pdf",
  ".docx": "docx",
};

/** The picker's filter: only what can be read. */
export const DOCUMENT_ACCEPT = Object.keys(KINDS).join(",");

export function documentKind(name: string): DocumentKind | undefined {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? undefined : KINDS[name.slice(dot).toLowerCase()];
}

export function unreadableDocumentMessage(name: string): string {
  return `"${name}" can't be read. Upload PDF, Word (.docx), text (.txt), Markdown (.md) or CSV files.`;
}

/** One more character than a prompt takes, so the prompt still marks the text as cut. */
export const DOCUMENT_TEXT_LIMIT = KNOWLEDGE_TEXT_LIMIT + 1;

export type DocumentText = { ok: true; text: string; storedName: string } | { ok: false; message: string };

/** How long a PDF or Word file may take to read before it is refused. */
export const DOCUMENT_READ_TIME_LIMIT_MS = 30_000;

// PDF and Word files are read in a worker of their own; the unit tests, which have no workers,
// read them in the page.
function readAway(kind: ReadRequest["kind"], data: ArrayBuffer, limits: ReadLimits): Promise<ReadResult> {
  if (import.meta.env.MODE === "test") return kind === "pdf" ? readPdf(data, limits) : readDocx(data, limits);
  const start = () => new Worker(new URL("./documentReading.worker.ts", import.meta.url), { type: "module" });
  return readInWorker(start, { kind, data, limits } satisfies ReadRequest, [data], DOCUMENT_READ_TIME_LIMIT_MS);
}

// A plain-text file is read only as far as its text is ever used (a character takes at most 4 bytes).
async function plainText(file: File, limit: number): Promise<string> {
  const head = file.size > limit * 4 ? file.slice(0, limit * 4) : file;
  return clipText(await head.text(), limit);
}

/**
 * The text of a picked document and the name to store it under (converted ones get ".txt"), or the
 * message to show when it cannot be read.
 */
export async function documentText(file: File): Promise<DocumentText> {
  const kind = documentKind(file.name);
  if (!kind) return { ok: false, message: unreadableDocumentMessage(file.name) };
  const limits = { textLength: DOCUMENT_TEXT_LIMIT };
  const refused = (reason: string): DocumentText => ({ ok: false, message: `"${file.name}" could not be read: ${reason}` });
  try {
    if (kind === "text") return { ok: true, text: await plainText(file, limits.textLength), storedName: file.name };
    // Its unpacked parts are at least as large as the file.
    if (kind === "docx" && file.size > DOCX_UNPACKED_LIMIT_BYTES) return refused(`it is larger than ${DOCX_UNPACKED_LIMIT_BYTES / (1024 * 1024)} MB`);
    const data = await file.arrayBuffer();
    const read = await readAway(kind, data, limits);
    if (!read.ok) return refused(read.reason);
    if (!read.text) return { ok: false, message: `"${file.name}" holds no text that can be read.` };
    return { ok: true, text: read.text, storedName: `${file.name}.txt` };
  } catch (e) {
    console.error(`Failed to read ${file.name}:`, e);
    return { ok: false, message: `"${file.name}" could not be read: ${errorText(e, String(e))}` };
  }
}
