// @vitest-environment node
// The measuring inflater on damaged deflate data: it never throws, hands out bounded pieces, never
// unpacks more than the data's bits can say, and where zlib reads the data whole it gives what
// zlib gives, so what it counts is what the libraries unpack.
import fc from "fast-check";
import { constants, deflateRawSync, inflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { inflateRaw, inflateZlib } from "./inflate";
import { fuzzParameters, fuzzTimeout, turning } from "../../tests/unit/fuzz";
import { mutationsOf } from "../../tests/unit/mutations";

const text = Buffer.from(Array.from({ length: 400 }, (_, i) => `line ${i % 37} of a price list, item ${i * 7}\n`).join(""));
const seeds = [
  deflateRawSync(Buffer.from("Enterprise tier: 49 per seat"), { strategy: constants.Z_FIXED }),
  deflateRawSync(text, { level: 9 }),
  deflateRawSync(text.subarray(0, 900), { level: 0 }),
  deflateRawSync(Buffer.alloc(70_000, 0x20)),
  deflateRawSync(Buffer.concat([text.subarray(0, 300), Buffer.alloc(3000, 0x78), text.subarray(0, 300)]), { strategy: constants.Z_HUFFMAN_ONLY }),
  Buffer.concat([deflateRawSync(text.subarray(0, 200), { finishFlush: constants.Z_FULL_FLUSH }), deflateRawSync(text.subarray(200, 500))]),
];
// A match ends the piece it fills, so a piece may pass 64 KiB by one match.
const LARGEST_PIECE = 64 * 1024 + 258;
// The shortest codes: a one-bit length code for a 258-byte match and a one-bit distance.
const MOST_PER_BYTE = 8 * (258 / 2);

function unpacked(data: Uint8Array, zlibFramed = false): { total: number; largest: number; out: Buffer } {
  const pieces = [...(zlibFramed ? inflateZlib(data) : inflateRaw(data))];
  return { total: pieces.reduce((n, p) => n + p.length, 0), largest: Math.max(0, ...pieces.map((p) => p.length)), out: Buffer.concat(pieces) };
}

function zlibReading(data: Uint8Array): Buffer | undefined {
  try {
    return inflateRawSync(data);
  } catch {
    return undefined; // damaged past what zlib reads
  }
}

describe("the inflater on damaged data", () => {
  it(
    "never throws, keeps its pieces small and unpacks no more than the bits can say",
    async () => {
      const input = fc.oneof(mutationsOf(seeds), fc.uint8Array({ maxLength: 2048 }));
      await fc.assert(
        fc.asyncProperty(input, fc.boolean(), turning((data, zlibFramed) => {
          const framed = zlibFramed ? Uint8Array.from([0x78, 0x9c, ...data]) : data;
          const { total, largest } = unpacked(framed, zlibFramed);
          expect(largest).toBeLessThanOrEqual(LARGEST_PIECE);
          expect(total).toBeLessThanOrEqual(MOST_PER_BYTE * data.length);
        })),
        fuzzParameters(),
      );
    },
    fuzzTimeout(),
  );

  it(
    "gives what zlib gives wherever zlib reads the data to its end",
    async () => {
      await fc.assert(
        fc.asyncProperty(mutationsOf(seeds), turning((data) => {
          const expected = zlibReading(data);
          fc.pre(expected !== undefined);
          expect(unpacked(data).out.equals(expected!)).toBe(true);
        })),
        { ...fuzzParameters(), maxSkipsPerRun: 1000 },
      );
    },
    fuzzTimeout(),
  );
});
