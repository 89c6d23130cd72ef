// @vitest-environment node
// The zip directory reader on damaged archives: it answers the entries the directory holds, or its
// own refusal, and never throws; the size check of each entry answers without throwing, and an
// entry whose directory states less than it unpacks to is always caught.
import fc from "fast-check";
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
