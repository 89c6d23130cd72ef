// What a zip archive says it holds, read from its central directory without inflating anything, so
// that a small file that unpacks to gigabytes is refused before any of it is unpacked. The directory
// is found the way the zip library behind the Word reader finds it (the last end record in the
// file, with bytes before the archive allowed), so both read the same entries.
import { inflateRaw } from "./inflate";

export interface ZipEntry {
  name: string;
  /** 0 stored, 8 deflated; the library refuses anything else. */
  method: number;
  compressedSize: number;
  uncompressedSize: number;
  localHeaderOffset: number;
}

export type ZipDirectory = { ok: true; entries: ZipEntry[] } | { ok: false; reason: string };

const END_SIGNATURE = 0x06054b50;
const ENTRY_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const END_SIZE = 22;
const ENTRY_SIZE = 46;
const LOCAL_SIZE = 30;
// Fields at their largest value mean "see the 64-bit record", which no document this program
// accepts needs.
const ZIP64_16 = 0xffff;
const ZIP64_32 = 0xffffffff;

const damaged: ZipDirectory = { ok: false, reason: "its zip directory is damaged" };

function lastEndRecord(view: DataView): number {
  for (let at = view.byteLength - END_SIZE; at >= 0; at--) if (view.getUint32(at, true) === END_SIGNATURE) return at;
  return -1;
}

export function readZipDirectory(bytes: Uint8Array<ArrayBuffer>): ZipDirectory {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = lastEndRecord(view);
  if (end < 0) return { ok: false, reason: "it is not a zip archive" };
  const count = view.getUint16(end + 10, true);
  const size = view.getUint32(end + 12, true);
  const offset = view.getUint32(end + 16, true);
  const sixteenBitFields = [4, 6, 8, 10].map((field) => view.getUint16(end + field, true));
  if (sixteenBitFields.includes(ZIP64_16) || size === ZIP64_32 || offset === ZIP64_32) return damaged;
  // Bytes in front of the archive shift every offset the directory gives.
  const shift = end - (offset + size);
  if (shift < 0) return damaged;
  const entries: ZipEntry[] = [];
  let at = offset + shift;
  const decoder = new TextDecoder();
  // Like the library, every entry record in a row, whatever count the end record gives.
  while (at + ENTRY_SIZE <= bytes.byteLength && view.getUint32(at, true) === ENTRY_SIGNATURE) {
    const nameLength = view.getUint16(at + 28, true);
    const next = at + ENTRY_SIZE + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    if (next > bytes.byteLength) return damaged;
    entries.push({
      name: decoder.decode(bytes.subarray(at + ENTRY_SIZE, at + ENTRY_SIZE + nameLength)),
      method: view.getUint16(at + 10, true),
      compressedSize: view.getUint32(at + 20, true),
      uncompressedSize: view.getUint32(at + 24, true),
      localHeaderOffset: view.getUint32(at + 42, true) + shift,
    });
    at = next;
  }
  if (entries.length === 0 && count !== 0) return damaged;
  return { ok: true, entries };
}

/** The sum of what the directory says its entries unpack to; a 64-bit size counts as unbounded. */
export function declaredUnpackedSize(entries: ZipEntry[]): number {
  return entries.reduce((sum, e) => sum + (e.uncompressedSize === ZIP64_32 ? Infinity : e.uncompressedSize), 0);
}

/**
 * Whether the entry unpacks to no more than the directory says. A directory may lie; this inflates
 * the entry as a stream, keeping nothing, and stops at the first byte past the stated size, so a
 * lying entry costs no more than an honest one.
 */
export async function unpacksWithinStatedSize(bytes: Uint8Array<ArrayBuffer>, entry: ZipEntry): Promise<boolean> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const local = entry.localHeaderOffset;
  if (local + LOCAL_SIZE > bytes.byteLength || view.getUint32(local, true) !== LOCAL_SIGNATURE) return false;
  const start = local + LOCAL_SIZE + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
  const data = bytes.subarray(start, start + entry.compressedSize);
  if (data.byteLength !== entry.compressedSize) return false;
  if (entry.method === 0) return entry.compressedSize === entry.uncompressedSize;
  if (entry.method !== 8) return true; // the library refuses it without unpacking
  let total = 0;
  // Damaged data ends the pieces: the library reports it in its own words.
  for (const piece of inflateRaw(data)) {
    total += piece.byteLength;
    if (total > entry.uncompressedSize) return false;
  }
  return true;
}
