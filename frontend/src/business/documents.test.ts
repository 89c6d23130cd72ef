// @vitest-environment node
// Reading picked documents with the real Word reader on zip files built here: a small document, and
// bombs of 1 GiB of text in about 1 MB, honest about their size or lying about it in the directory.
import { deflateSync } from "node:zlib";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";
import { describe, expect, it, vi } from "vitest";
import { DOCUMENT_TEXT_LIMIT, documentText } from "./documents";
import { checkPdfStreams } from "./pdfStreams";
import { declaredUnpackedSize, readZipDirectory } from "./zipDirectory";
import { a85, blankContent, buildPdf, deflatedBomb, latin1, lzwBlanks, pageText, pagesPdf, pdf } from "../../tests/unit/pdfFixtures";
import { deflated, zip, type Part } from "../../tests/unit/zipFixtures";

// Node has no workers: the PDF library then loads its worker's code into the test from this file.
vi.mock("pdfjs-dist/legacy/build/pdf.worker.min.mjs?url", () => ({
  default: pathToFileURL(createRequire(import.meta.url).resolve("pdfjs-dist/legacy/build/pdf.worker.min.mjs")).href,
}));

// Over 1 GiB of text inside a document body, deflated in about 1 MB.
function bombPart(name: string): Part {
  const head = '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>';
  const tail = "</w:t></w:r></w:p></w:body></w:document>";
  const pieces = 1024;
  return { name, data: deflatedBomb(head, "x", pieces, tail), size: head.length + pieces * (1 << 20) + tail.length, crc: 0 };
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

  it("reads text that is deflated, with its length and its pages in objects of their own", async () => {
    const deflatedText = deflateSync(pageText(["Compressed prices", "Second line"]));
    const file = pagesPdf([{ stream: deflatedText, dict: "/Filter /FlateDecode", indirectLength: true }], { pagesInObjectStream: true });
    expect(await documentText(new File([file], "Manual.pdf"))).toEqual({ ok: true, text: "Compressed prices\nSecond line", storedName: "Manual.pdf.txt" });
  });
});

// Bombs of about 1 MB that the library would unpack to 1 GiB of content while it reads the page.
describe("PDF documents that unpack to more than they may", { timeout: 60_000 }, () => {
  const bomb = blankContent(1024);
  const tooLarge = '"Bomb.pdf" could not be read: one of its parts unpacks to more than 64 MB';
  const cases: [string, () => Uint8Array<ArrayBuffer>, string][] = [
    ["a deflated page", () => pagesPdf([{ stream: bomb, dict: "/Filter /FlateDecode" }]), tooLarge],
    ["one whose length is in an object of its own", () => pagesPdf([{ stream: bomb, dict: "/Filter /FlateDecode", indirectLength: true }]), tooLarge],
    ["one deflated twice", () => pagesPdf([{ stream: deflateSync(bomb), dict: "/Filter [/FlateDecode /FlateDecode]" }]), tooLarge],
    ["one deflated twice whose dictionary names an object", () => pagesPdf([{ stream: deflateSync(bomb), dict: "/Note (see 3 0 obj) /Filter [/Fl /Fl]" }]), tooLarge],
    ["one deflated, then written in ASCII85", () => pagesPdf([{ stream: a85(bomb), dict: "/Filter [/A85 /Fl]" }]), tooLarge],
    ["one packed with LZW", () => pagesPdf([{ stream: lzwBlanks(280_000), dict: "/Filter /LZWDecode" }]), tooLarge],
    ["one inside an object stream", () => pagesPdf([{ stream: bomb, dict: "/Filter /FlateDecode", inObjectStream: true }], { pagesInObjectStream: true }), tooLarge],
    [
      "nine pages under the limit for one part",
      () => pagesPdf(Array.from({ length: 9 }, () => ({ stream: blankContent(60), dict: "/Filter /FlateDecode" }))),
      '"Bomb.pdf" could not be read: it unpacks to more than 512 MB',
    ],
    ["a page packed with Brotli", () => pagesPdf([{ stream: Buffer.from("not measured"), dict: "/Filter /BrotliDecode" }]), '"Bomb.pdf" could not be read: it is compressed in a way that can\'t be checked'],
    ["an encrypted one", () => pagesPdf([{ stream: bomb, dict: "/Filter /FlateDecode" }], { trailer: "/Encrypt << /Filter /Standard /V 1 /R 2 >>" }), '"Bomb.pdf" could not be read: it is encrypted'],
  ];

  it("builds bombs that are small on disk", () => {
    for (const [name, build] of cases) expect(build().length, name).toBeLessThan(1.5 * 1024 * 1024);
  });

  it.each(cases)("refuses %s before the library reads it", async (_, build, message) => {
    expect(await documentText(new File([build()], "Bomb.pdf"))).toEqual({ ok: false, message });
  });

  it("checks damaged files without failing", async () => {
    // A wrong length that points into a long run of letters, as binary data may hold.
    const run = latin1("x".repeat(300_000));
    expect(await checkPdfStreams(buildPdf([{ dict: "<< /Type /Catalog >>" }, { dict: "<< /Length 5 >>", stream: run }]))).toEqual({ ok: true });
    const good = pagesPdf([{ stream: deflateSync(pageText(["Some text"])), dict: "/Filter /FlateDecode", indirectLength: true }], { pagesInObjectStream: true });
    let seed = 11;
    for (let round = 0; round < 200; round++) {
      const damaged = Buffer.from(good);
      for (let n = 0; n < 1 + (round % 8); n++) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        damaged[seed % damaged.length] = seed >>> 24;
      }
      const checked = await checkPdfStreams(new Uint8Array(damaged));
      expect(checked.ok || typeof checked.reason === "string").toBe(true);
    }
  });
});
