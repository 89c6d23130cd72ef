// @vitest-environment node
// The zip directory reader on damaged archives: it answers the entries the directory holds, or its
// own refusal, and never throws; it finds every entry the zip library finds; the size check of
// each entry answers without throwing, and an entry whose directory states less than it unpacks
// to is always caught.
import fc from "fast-check";
import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import { readZipDirectory, unpacksWithinStatedSize } from "./zipDirectory";
import { fuzzParameters, fuzzTimeout, turning } from "../../tests/unit/fuzz";
import { mutationsOf } from "../../tests/unit/mutations";
import { deflated, zip } from "../../tests/unit/zipFixtures";

const xml = '<?xml version="1.0"?><w:document><w:body><w:p><w:r><w:t>Prices on request</w:t></w:r></w:p></w:body></w:document>';
const seeds = [
  zip([]),
  zip([deflated("a.txt", "hello")]),
  zip([deflated("[Content_Types].xml", "<Types/>"), deflated("word/document.xml", xml), deflated("blank.txt", " ".repeat(5000))]),
  // Bytes in front of the archive, as a self-extracting one has.
  Uint8Array.from([...Buffer.from("#!/bin/sh\nexit 0\n"), ...zip([deflated("a.txt", "hello"), deflated("b.txt", "world")])]),
];
const ZIP_TOKENS = ["PK\x05\x06", "PK\x01\x02", "PK\x03\x04", "PK\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00"];

const REFUSALS = ["it is not a zip archive", "its zip directory is damaged"];
const ENTRY_RECORD = 46;

describe("the zip directory of a damaged archive", () => {
  it(
    "is read or refused with its own reason, never thrown over, and every entry's size check answers",
    async () => {
      await fc.assert(
        fc.asyncProperty(mutationsOf(seeds, ZIP_TOKENS), turning(async (bytes) => {
          const directory = readZipDirectory(bytes);
          if (!directory.ok) return void expect(REFUSALS).toContain(directory.reason);
          // Each entry is a record in the file: there are never more than it has room for.
          expect(directory.entries.length * ENTRY_RECORD).toBeLessThanOrEqual(bytes.length);
          for (const entry of directory.entries) expect(typeof (await unpacksWithinStatedSize(bytes, entry))).toBe("boolean");
        })),
        fuzzParameters(),
      );
    },
    fuzzTimeout(),
  );

  // The zip library of the Word reader (its version here may be newer than the one the reader
  // carries; both find the directory alike): an entry it reads that the check missed would be
  // unpacked unmeasured.
  it(
    "finds every entry the zip library finds, with the sizes the library reads",
    async () => {
      await fc.assert(
        fc.asyncProperty(mutationsOf(seeds, ZIP_TOKENS), turning(async (bytes) => {
          const library = await JSZip.loadAsync(bytes).catch(() => undefined);
          fc.pre(library !== undefined);
          // A refusal is safe: nothing is unpacked. (Sizes or offsets past 2 GiB, which the library
          // reads as negative numbers, are refused here where it may read on.)
          const directory = readZipDirectory(bytes);
          if (!directory.ok) return;
          for (const file of Object.values(library!.files)) {
            const read = (file as unknown as { _data: { compressedSize?: number; uncompressedSize?: number } })._data;
            // What it never unpacks: folders it makes up, and entries said to unpack to nothing.
            if (typeof read.compressedSize !== "number") continue;
            // It reads 32-bit sizes as signed numbers.
            const found = directory.entries.some((e) => e.compressedSize === read.compressedSize! >>> 0 && e.uncompressedSize === read.uncompressedSize! >>> 0);
            expect(found, `${file.name}: ${JSON.stringify(read)} in ${JSON.stringify(directory.entries)}`).toBe(true);
          }
        })),
        { ...fuzzParameters(), maxSkipsPerRun: 1000 },
      );
    },
    fuzzTimeout(),
  );

  it(
    "catches every entry whose directory states less than it unpacks to, and passes the rest",
    async () => {
      const part = fc.oneof(fc.uint8Array({ maxLength: 4096 }), fc.string({ maxLength: 200 }).map((s) => s.repeat(20)));
      await fc.assert(
        fc.asyncProperty(part, fc.double({ min: 0, max: 2, noNaN: true }), turning(async (content, share) => {
          const real = Buffer.from(content).length;
          const stated = Math.floor(real * share);
          const bytes = zip([deflated("word/document.xml", content)], { "word/document.xml": stated });
          const directory = readZipDirectory(bytes);
          expect(directory.ok).toBe(true);
          if (!directory.ok) return;
          expect(await unpacksWithinStatedSize(bytes, directory.entries[0])).toBe(stated >= real);
        })),
        fuzzParameters(),
      );
    },
    fuzzTimeout(),
  );
});
