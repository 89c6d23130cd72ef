// @vitest-environment node
// Reading picked documents with the real Word reader on zip files built here: a small document, and
// bombs of 1 GiB of text in about 1 MB, honest about their size or lying about it in the directory.
import { constants, crc32, deflateRawSync } from "node:zlib";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";
import { describe, expect, it, vi } from "vitest";
import { DOCUMENT_TEXT_LIMIT, documentText } from "./documents";
import { declaredUnpackedSize, readZipDirectory } from "./zipDirectory";

// Node has no workers: the PDF library then loads its worker's code into the test from this file.
vi.mock("pdfjs-dist/legacy/build/pdf.worker.min.mjs?url", () => ({
  default: pathToFileURL(createRequire(import.meta.url).resolve("pdfjs-dist/legacy/build/pdf.worker.min.mjs")).href,
}));

interface Part {
  name: string;
  /** Deflated bytes. */
  data: Uint8Array;
  size: number;
  crc: number;
}

const deflated = (name: string, text: string): Part => {
  const raw = Buffer.from(text);
  return { name, data: deflateRawSync(raw), size: raw.length, crc: crc32(raw) };
};

// Over 1 GiB of text inside a document body, deflated in about 1 MB: each 1 MiB piece is flushed so that
// it stands alone, and the same piece is repeated.
function bombPart(name: string): Part {
  const head = Buffer.from('<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>');
  const tail = Buffer.from("</w:t></w:r></w:p></w:body></w:document>");
  const piece = Buffer.alloc(1 << 20, "x");
  const pieces = 1024;
  const flushed = (b: Buffer) => deflateRawSync(b, { finishFlush: constants.Z_FULL_FLUSH });
  const onePiece = flushed(piece);
  const data = Buffer.concat([flushed(head), ...Array<Buffer>(pieces).fill(onePiece), deflateRawSync(tail)]);
  return { name, data, size: head.length + pieces * piece.length + tail.length, crc: 0 };
}

// A zip archive of the parts, all deflated; `stated` overrides what the directory says they unpack to.
function zip(parts: Part[], stated: Record<string, number> = {}): Uint8Array<ArrayBuffer> {
  const locals: Buffer[] = [];
  const central: Buffer[] = [];
  let offset = 0;
  for (const p of parts) {
    const name = Buffer.from(p.name);
    const size = stated[p.name] ?? p.size;
    const header = (signature: number, length: number) => {
      const b = Buffer.alloc(length);
      b.writeUInt32LE(signature, 0);
      return b;
    };
    const local = header(0x04034b50, 30);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(8, 8);
    local.writeUInt32LE(p.crc >>> 0, 14);
    local.writeUInt32LE(p.data.length, 18);
    local.writeUInt32LE(size, 22);
    local.writeUInt16LE(name.length, 26);
    const entry = header(0x02014b50, 46);
    entry.writeUInt16LE(20, 4);
    entry.writeUInt16LE(20, 6);
    entry.writeUInt16LE(8, 10);
    entry.writeUInt32LE(p.crc >>> 0, 16);
    entry.writeUInt32LE(p.data.length, 20);
    entry.writeUInt32LE(size, 24);
    entry.writeUInt16LE(name.length, 28);
    entry.writeUInt32LE(offset, 42);
    locals.push(local, name, Buffer.from(p.data));
    central.push(entry, name);
    offset += local.length + name.length + p.data.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(parts.length, 8);
  end.writeUInt16LE(parts.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Uint8Array.from(Buffer.concat([...locals, directory, end]));
}

const CONTENT_TYPES =
  '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
  '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>';
const RELS =
  '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>';
const documentXml = (paragraphs: string[]) =>
  '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' +
  paragraphs.map((p) => `<w:p><w:r><w:t>${p}</w:t></w:r></w:p>`).join("") +
  "</w:body></w:document>";

const docx = (body: Part, stated?: Record<string, number>) =>
  new File([zip([deflated("[Content_Types].xml", CONTENT_TYPES), deflated("_rels/.rels", RELS), body], stated)], "Brochure.docx");

// The libraries load on the first document, which takes seconds on a busy machine.
describe("reading Word documents", { timeout: 30_000 }, () => {
  it("reads a document's text, kept to the length a prompt ever takes", async () => {
    const short = await documentText(docx(deflated("word/document.xml", documentXml(["Our product", "Prices on request"]))));
    expect(short).toEqual({ ok: true, text: "Our product\n\nPrices on request", storedName: "Brochure.docx.txt" });

    const long = await documentText(docx(deflated("word/document.xml", documentXml(Array.from({ length: 2000 }, (_, i) => `Paragraph ${i}`)))));
    expect(long.ok && long.text.length).toBe(DOCUMENT_TEXT_LIMIT);
    expect(long.ok && long.text.startsWith("Paragraph 0\n\nParagraph 1\n\n")).toBe(true);
  });

  const bomb = bombPart("word/document.xml");

  it("builds a bomb that is small on disk and states 1 GiB", () => {
    const file = zip([bomb]);
    expect(file.byteLength).toBeLessThan(1.5 * 1024 * 1024);
    const directory = readZipDirectory(file);
    expect(directory.ok && declaredUnpackedSize(directory.entries)).toBeGreaterThan(1024 * 1024 * 1024);
  });

  it.each([
    ["states its size", undefined, '"Brochure.docx" could not be read: it unpacks to more than 64 MB'],
    ["understates it", { "word/document.xml": 4096 }, '"Brochure.docx" could not be read: its zip directory gives a wrong size for word/document.xml'],
  ])("refuses a bomb that %s before unpacking it", async (_, stated, message) => {
    expect(await documentText(docx(bomb, stated))).toEqual({ ok: false, message });
  });

  it("refuses what is not a zip archive, with the reason", async () => {
    const result = await documentText(new File(["plain words"], "Notes.docx"));
    expect(result).toEqual({ ok: false, message: '"Notes.docx" could not be read: it is not a zip archive' });
  });
});

describe("the zip directory", () => {
  it("refuses a directory that points outside the file or uses 64-bit fields", () => {
    const file = zip([deflated("a.txt", "hello")]);
    const damagedAt = (field: number, value: number, bits: 16 | 32) => {
      const copy = Buffer.from(file);
      const end = copy.length - 22;
      if (bits === 16) copy.writeUInt16LE(value, end + field);
      else copy.writeUInt32LE(value, end + field);
      return readZipDirectory(Uint8Array.from(copy));
    };
    expect(readZipDirectory(file)).toMatchObject({ ok: true, entries: [{ name: "a.txt", method: 8, uncompressedSize: 5 }] });
    expect(damagedAt(16, file.length, 32)).toEqual({ ok: false, reason: "its zip directory is damaged" });
    expect(damagedAt(10, 0xffff, 16)).toEqual({ ok: false, reason: "its zip directory is damaged" });
    expect(damagedAt(4, 0xffff, 16)).toEqual({ ok: false, reason: "its zip directory is damaged" });
    expect(damagedAt(12, 0xffffffff, 32)).toEqual({ ok: false, reason: "its zip directory is damaged" });
  });

  it("counts every entry record in a row, as the zip library does, whatever the end record says", () => {
    const file = Buffer.from(zip([deflated("a.txt", "hello"), deflated("b.txt", "world")]));
    file.writeUInt16LE(1, file.length - 22 + 10);
    const directory = readZipDirectory(Uint8Array.from(file));
    expect(directory.ok && directory.entries.map((e) => e.name)).toEqual(["a.txt", "b.txt"]);
  });
});

describe("reading plain text", () => {
  it("reads a large text file only as far as its text is used", async () => {
    const result = await documentText(new File(["  start ", "x".repeat(5 * 1024 * 1024)], "notes.txt"));
    expect(result.ok && result.text.length).toBe(DOCUMENT_TEXT_LIMIT);
    expect(result.ok && result.text.startsWith("start x")).toBe(true);
  });
});

// A PDF with one page per entry, each entry's lines one below the other.
function pdf(pageTexts: string[][]): File {
  const objects: string[] = [];
  const pageIds = pageTexts.map((_, i) => 4 + i * 2);
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${pageTexts.length} >>`;
  objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  pageTexts.forEach((lines, i) => {
    const stream = `BT /F1 12 Tf 72 720 Td ${lines.map((line) => `(${line}) Tj 0 -14 Td`).join(" ")} ET`;
    objects[pageIds[i]] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " + `${pageIds[i] + 1} 0 R >>`;
    objects[pageIds[i] + 1] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  });
  let body = "%PDF-1.4\n";
  const offsets: number[] = [];
  for (let id = 1; id < objects.length; id++) {
    offsets[id] = body.length;
    body += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const xref = body.length;
  body += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id++) body += `${String(offsets[id]).padStart(10, "0")} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new File([body], "Manual.pdf");
}

describe("reading PDF documents", { timeout: 30_000 }, () => {
  it("reads the pages' text, kept to the length a prompt ever takes", async () => {
    expect(await documentText(pdf([["First page"], ["Second page"]]))).toEqual({ ok: true, text: "First page\n\nSecond page", storedName: "Manual.pdf.txt" });
    const page = (n: number) => Array.from({ length: 40 }, (_, line) => `Page ${n} line ${line} with a few more words`);
    const long = await documentText(pdf([page(1), page(2), page(3), page(4)]));
    expect(long.ok && long.text.length).toBe(DOCUMENT_TEXT_LIMIT);
    expect(long.ok && long.text.startsWith("Page 1 line 0 with a few more words")).toBe(true);
  });

  it("refuses a document with more pages than it will read", async () => {
    const pages = Array.from({ length: 2001 }, () => ["One line"]);
    expect(await documentText(pdf(pages))).toEqual({ ok: false, message: '"Manual.pdf" could not be read: it has 2001 pages, more than 2000' });
  });
});
