// Reads documents away from the page: unpacking and parsing a large one would stall the page's
// frames for seconds, and a PDF made to keep its library busy is ended with its worker.
import { readDocx, readPdf, type ReadLimits, type ReadResult } from "./documentReading";
import type { AwayRequest } from "./readingAway";
import { errorText } from "../core/errorText";

export interface ReadRequest {
  kind: "pdf" | "docx";
  data: ArrayBuffer;
  limits: ReadLimits;
}

// The PDF library's own worker code runs here, on this worker's thread: ending this worker ends
// all of the library's work. (Loaded in a worker, that code also answers the page on its own.)
async function readPdfHere(data: ArrayBuffer, limits: ReadLimits): Promise<ReadResult> {
  const scope = globalThis as { pdfjsWorker?: unknown };
  const code = await import("pdfjs-dist/legacy/build/pdf.worker.min.mjs?url");
  scope.pdfjsWorker ??= (await import(/* @vite-ignore */ code.default)) as unknown;
  return readPdf(data, limits);
}

self.onmessage = async (e: MessageEvent<AwayRequest<ReadRequest>>) => {
  if (!e.data?.reply) return;
  let reply: ReadResult;
  try {
    const { kind, data, limits } = e.data.request;
    reply = kind === "pdf" ? await readPdfHere(data, limits) : await readDocx(data, limits);
  } catch (err) {
    reply = { ok: false, reason: errorText(err, String(err)) };
  }
  e.data.reply.postMessage(reply);
};
