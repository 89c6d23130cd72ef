// Product documents as text: plain-text formats as they are, PDF and Word (.docx) converted on
// upload with their libraries loaded only when such a file comes.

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

export type DocumentText = { ok: true; text: string; storedName: string } | { ok: false; message: string };

// The legacy build: it carries the fallbacks the web view needs.
async function pdfText(data: ArrayBuffer): Promise<string> {
  const [pdfjs, worker] = await Promise.all([import("pdfjs-dist/legacy/build/pdf.mjs"), import("pdfjs-dist/legacy/build/pdf.worker.min.mjs?url")]);
  pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
  const doc = await pdfjs.getDocument({ data: new Uint8Array(data), isEvalSupported: false }).promise;
  try {
    const pages: string[] = [];
    for (let n = 1; n <= doc.numPages; n++) {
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
      }
      pages.push(text.trim());
    }
    return pages.filter(Boolean).join("\n\n");
  } finally {
    await doc.destroy();
  }
}

async function docxText(data: ArrayBuffer): Promise<string> {
  const mammoth = (await import("mammoth/mammoth.browser.js")).default;
  const result = await mammoth.extractRawText({ arrayBuffer: data });
  return result.value;
}

/**
 * The text of a picked document and the name to store it under (converted ones get ".txt"), or the
 * message to show when it cannot be read.
 */
export async function documentText(file: File): Promise<DocumentText> {
  const kind = documentKind(file.name);
  if (!kind) return { ok: false, message: unreadableDocumentMessage(file.name) };
  try {
    if (kind === "text") return { ok: true, text: await file.text(), storedName: file.name };
    const data = await file.arrayBuffer();
    const text = (kind === "pdf" ? await pdfText(data) : await docxText(data)).trim();
    if (!text) return { ok: false, message: `"${file.name}" holds no text that can be read.` };
    return { ok: true, text, storedName: `${file.name}.txt` };
  } catch (e) {
    console.error(`Failed to read ${file.name}:`, e);
    return { ok: false, message: `"${file.name}" could not be read: ${e instanceof Error ? e.message : String(e)}` };
  }
}
