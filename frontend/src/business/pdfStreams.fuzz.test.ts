// @vitest-environment node
// The PDF check and its filters on damaged files: small valid PDFs of every shape the check reads
// (filters, object streams, lengths in objects of their own) with a few edits each. The check
// answers, with its own refusal or a pass, and never throws; each filter hands out small pieces
// and no more than its input can say.
import fc from "fast-check";
import { deflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { checkPdfStreams } from "./pdfStreams";
import { ascii85Decode, asciiHexDecode, flateDecode, lzwDecode, runLengthDecode, type Filter } from "./pdfFilters";
import { fuzzParameters, fuzzTimeout, turning } from "../../tests/unit/fuzz";
import { mutationsOf } from "../../tests/unit/mutations";
import { a85, buildPdf, latin1, lzwBlanks, pageText, pagesPdf } from "../../tests/unit/pdfFixtures";

const text = pageText(["Enterprise tier: 49 per seat", "Support included"]);
const hex = (data: Buffer) => latin1(data.toString("hex") + ">");
// Run-length data of literal runs of up to 128 bytes, then the end mark.
const runLength = (data: Buffer) => {
  const out: number[] = [];
  for (let at = 0; at < data.length; at += 128) {
    const run = data.subarray(at, at + 128);
    out.push(run.length - 1, ...run);
  }
  return Buffer.from([...out, 128]);
};

const pdfSeeds = [
  pagesPdf([{ stream: text }]),
  pagesPdf([{ stream: deflateSync(text), dict: "/Filter /FlateDecode" }], { pagesInObjectStream: true }),
  pagesPdf([{ stream: deflateSync(text), dict: "/Filter /FlateDecode", indirectLength: true, inObjectStream: true }]),
  pagesPdf([{ stream: lzwBlanks(300), dict: "/Filter /LZWDecode /DecodeParms << /EarlyChange 1 >>" }]),
  pagesPdf([{ stream: a85(deflateSync(text)), dict: "/Filter [/A85 /Fl]" }, { stream: hex(deflateSync(text)), dict: "/Filter [/AHx /FlateDecode]" }]),
  pagesPdf([{ stream: runLength(text), dict: "/Filter /RunLengthDecode" }, { stream: deflateSync(text), dict: "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>" }]),
  buildPdf([{ dict: "<< /Type /Catalog >>" }, { dict: "<< /Length 5 /Filter /DCTDecode /Subtype /Image >>", stream: latin1("\xff\xd8\xff\xd9\x00") }], "/Info << /Note (a stream of 4 0 obj) >>"),
];
const PDF_TOKENS = ["stream\n", "\nendstream", " obj ", "endobj", "<<", ">>", "[", "]", "(", ")", "%", "/Filter /FlateDecode", "/Filter [/AHx /Fl]", "/Filter 9 0 R", "/Length 99999999", "/N 3 /First 0", "1 0 R", "/Encrypt 1 0 R", "trailer <<", "/Type /ObjStm"];

const REFUSALS = [
  "it is encrypted",
  "it is compressed in a way that can't be checked",
  "one of its parts unpacks to more than 64 MB",
  "it unpacks to more than 512 MB",
];

// What a filter may give per byte of input at most, and for nothing at all.
const PIECE = 64 * 1024;
const filters: [string, Filter, (n: number) => number, Uint8Array][] = [
  ["flate", flateDecode, (n) => 1032 * n, deflateSync(text)],
  // A code that repeats the table's longest sequence; stale lengths kept across a clear let it grow to 65535.
  ["LZW", (d) => lzwDecode(d, 1), (n) => 65536 * Math.ceil((8 * n) / 9), lzwBlanks(300)],
  ["LZW without early change", (d) => lzwDecode(d, 0), (n) => 65536 * Math.ceil((8 * n) / 9), lzwBlanks(300)],
  ["ASCII85", ascii85Decode, (n) => 4 * n, a85(Buffer.from(text))],
  ["ASCIIHex", asciiHexDecode, (n) => Math.ceil(n / 2), hex(Buffer.from(text))],
  ["run-length", runLengthDecode, (n) => 64 * n, runLength(Buffer.from(text))],
];

describe("the PDF check on damaged files", () => {
  it(
    "passes or refuses with its own reason, and never throws",
    async () => {
      await fc.assert(
        fc.asyncProperty(mutationsOf(pdfSeeds, PDF_TOKENS), turning(async (file) => {
          const check = await checkPdfStreams(file);
          if (!check.ok) expect(REFUSALS).toContain(check.reason);
          else expect(check).toEqual({ ok: true });
        })),
        fuzzParameters(),
      );
    },
    fuzzTimeout(),
  );

  it.each(filters)(
    "the %s filter hands out pieces of at most 64 KiB and no more than its input can say",
    async (_, filter, most, seed) => {
      const input = fc.oneof(mutationsOf([seed]), fc.uint8Array({ maxLength: 512 }));
      await fc.assert(
        fc.asyncProperty(input, turning((data) => {
          let total = 0;
          for (const piece of filter(Uint8Array.from(data))) {
            expect(piece.length).toBeLessThanOrEqual(PIECE);
            total += piece.length;
          }
          expect(total).toBeLessThanOrEqual(most(data.length));
        })),
        fuzzParameters(),
      );
    },
    fuzzTimeout(),
  );
});
