// @vitest-environment node
// The check a PDF passes before the PDF library reads it, on small files built to get past it:
// dictionaries it must read in full, and streams that count as often as they are used.
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";
import { deflateSync } from "node:zlib";
import { describe, expect, it, vi } from "vitest";
import { documentText } from "./documents";
import { blankContent, buildPdf, latin1, lzwBlanks, pageText, pagesPdf, type PdfObject } from "../../tests/unit/pdfFixtures";

vi.mock("pdfjs-dist/legacy/build/pdf.worker.min.mjs?url", () => ({
  default: pathToFileURL(createRequire(import.meta.url).resolve("pdfjs-dist/legacy/build/pdf.worker.min.mjs")).href,
}));

const hex = (data: Buffer) => latin1(data.toString("hex") + ">");
const longNumber = "9".repeat(202);

// Catalog, page tree and font, then the pages, each with the `/Contents` given, then `streams`.
function sharedContentPdf(pageContents: string[], streams: PdfObject[]): Uint8Array<ArrayBuffer> {
  const firstStream = 4 + pageContents.length;
  const pageIds = pageContents.map((_, i) => 4 + i);
  return buildPdf([
    { dict: "<< /Type /Catalog /Pages 2 0 R >>" },
    { dict: `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${pageIds.length} >>` },
    { dict: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" },
    ...pageContents.map((contents) => ({
      dict: `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${contents.replaceAll("S", String(firstStream))} >>`,
    })),
    ...streams,
  ]);
}

const deflatedStream = (data: Uint8Array): PdfObject => ({ dict: `<< /Length ${data.length} /Filter /FlateDecode >>`, stream: data });

const refused = (reason: string) => ({ ok: false, message: `"Bomb.pdf" could not be read: ${reason}` });
const tooLarge = refused("one of its parts unpacks to more than 64 MB");
const tooMuch = refused("it unpacks to more than 512 MB");
const uncheckable = refused("it is compressed in a way that can't be checked");

describe("PDF documents that get past a check that reads too little", { timeout: 60_000 }, () => {
  const cases: [string, () => Uint8Array<ArrayBuffer>, object][] = [
    ["an LZW page whose dictionary holds a 202-digit number", () => pagesPdf([{ stream: lzwBlanks(280_000), dict: `/Filter /LZWDecode /Note ${longNumber}` }]), tooLarge],
    [
      "a deflated page written in hex whose dictionary holds a 202-digit number",
      () => pagesPdf([{ stream: hex(blankContent(80)), dict: `/Note ${longNumber} /Filter [/ASCIIHexDecode /FlateDecode]` }]),
      tooLarge,
    ],
    ["an LZW page whose dictionary nests deeper than the check follows", () => pagesPdf([{ stream: lzwBlanks(280_000), dict: `/Deep ${"[".repeat(100)}${"]".repeat(100)} /Filter /LZWDecode` }]), uncheckable],
    ["a stream after no dictionary whose data is not deflated", () => buildPdf([{ dict: "<< /Type /Catalog >>" }, { dict: "7", stream: lzwBlanks(280_000) }]), uncheckable],
    ["one deflated content named nine times in a page's contents", () => sharedContentPdf([`[${Array(9).fill("S 0 R").join(" ")}]`], [deflatedStream(blankContent(60))]), tooMuch],
    ["seventy pages sharing one deflated content", () => sharedContentPdf(Array<string>(70).fill("S 0 R"), [deflatedStream(blankContent(8))]), tooMuch],
  ];

  it("builds bombs that are small on disk", () => {
    for (const [name, build] of cases) expect(build().length, name).toBeLessThan(512 * 1024);
  });

  it.each(cases)("refuses %s", async (_, build, expected) => {
    expect(await documentText(new File([build()], "Bomb.pdf"))).toEqual(expected);
  });
});

describe("PDF documents the stricter check still reads", { timeout: 30_000 }, () => {
  it("reads a page whose text and whose dictionaries' strings hold the words stream and obj", async () => {
    const file = pagesPdf([{ stream: pageText(["Our live stream of 3 0 obj notes"]), dict: `/Note (a stream of 4 0 obj) /Big ${longNumber}` }]);
    expect(await documentText(new File([file], "Notes.pdf"))).toEqual({ ok: true, text: "Our live stream of 3 0 obj notes", storedName: "Notes.pdf.txt" });
  });

  it("reads two pages that share one deflated content", async () => {
    const file = sharedContentPdf(["S 0 R", "[S 0 R S 0 R]"], [deflatedStream(deflateSync(pageText(["Shared line"])))]);
    expect(await documentText(new File([file], "Shared.pdf"))).toEqual({ ok: true, text: "Shared line\n\nShared lineShared line", storedName: "Shared.pdf.txt" });
  });
});
