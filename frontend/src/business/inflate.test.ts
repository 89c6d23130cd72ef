// @vitest-environment node
// The measuring inflater against the zlib that packed the data: every kind of block, pieces
// that cross the history, and the ends the libraries tolerate.
import { constants, deflateRawSync, deflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { inflateRaw, inflateZlib } from "./inflate";

const joined = (pieces: Iterable<Uint8Array>) => Buffer.concat([...pieces]);

function noise(length: number, seed: number): Buffer {
  const out = Buffer.alloc(length);
  for (let i = 0; i < length; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    out[i] = seed >>> 24;
  }
  return out;
}

const text = Buffer.from(Array.from({ length: 20000 }, (_, i) => `line ${i % 977} of a price list, item ${i * 7}\n`).join(""));
// Text with runs and far repeats, then noise: literals, long matches and stored blocks in one stream.
const mixed = Buffer.concat([text.subarray(0, 300000), Buffer.alloc(100000, 0x20), noise(200000, 7), text.subarray(0, 50000)]);

describe("inflating", () => {
  it.each([
    ["nothing", Buffer.alloc(0), {}],
    ["a short text in a fixed-code block", Buffer.from("Enterprise tier: 49 per seat"), { strategy: constants.Z_FIXED }],
    ["text in dynamic blocks", text, { level: 9 }],
    ["stored blocks", noise(150000, 3), { level: 0 }],
    ["runs, far repeats and noise", mixed, { level: 6 }],
    ["one long run", Buffer.alloc(5_000_000, 0x78), { level: 9 }],
  ])("gives back %s as zlib packed it", (_, data, options) => {
    expect(joined(inflateRaw(deflateRawSync(data, options))).equals(data)).toBe(true);
    expect(joined(inflateZlib(deflateSync(data, options))).equals(data)).toBe(true);
  });

  it("hands out pieces of about 64 KiB and can be left at any of them", () => {
    const largest = 64 * 1024 + 258; // a piece ends after the match that fills it
    const pieces = [...inflateRaw(deflateRawSync(mixed))];
    expect(Math.max(...pieces.map((p) => p.length))).toBeLessThanOrEqual(largest);
    const generator = inflateRaw(deflateRawSync(Buffer.alloc(64 << 20, 0x78)));
    expect(generator.next().value?.length).toBeLessThanOrEqual(largest);
    expect(generator.return(undefined).done).toBe(true);
  });

  it("ends where the libraries end: at the last block, or where the data breaks off", () => {
    const packed = deflateSync(text);
    expect(joined(inflateZlib(Buffer.concat([packed, Buffer.from("\r\nendstream junk")]))).equals(text)).toBe(true);
    // Without its checksum, and cut in the middle: what was there so far.
    expect(joined(inflateZlib(packed.subarray(0, packed.length - 4))).equals(text)).toBe(true);
    const cut = joined(inflateZlib(packed.subarray(0, packed.length >> 1)));
    expect(cut.length).toBeGreaterThan(0);
    expect(text.subarray(0, cut.length).equals(cut)).toBe(true);
    // Headers the libraries refuse, and bytes that are no deflate data, give nothing usable.
    expect(joined(inflateZlib(Buffer.from([0x78, 0x9d, 1, 2, 3]))).length).toBe(0);
    expect(joined(inflateZlib(Buffer.from([0x79, 0x9c, 1, 2, 3]))).length).toBe(0);
    expect(joined(inflateRaw(Buffer.from([0xff, 0xff, 0xff]))).length).toBe(0);
  });
});
