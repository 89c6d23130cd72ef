// PDF files and deflated bombs built for the document readers' tests: small on disk, made to show
// what a check decides.
import { constants, deflateRawSync, deflateSync } from "node:zlib";

// `head`, `mebibytes` MiB of `fill` and `tail`, raw-deflated in about 1 KB per MiB: each 1 MiB piece
// is flushed so that it stands alone, and the same piece is repeated.
export function deflatedBomb(head: string, fill: string, mebibytes: number, tail: string): Buffer {
  const flushed = (b: Buffer) => deflateRawSync(b, { finishFlush: constants.Z_FULL_FLUSH });
  const onePiece = flushed(Buffer.alloc(1 << 20, fill));
  return Buffer.concat([flushed(Buffer.from(head)), ...Array<Buffer>(mebibytes).fill(onePiece), deflateRawSync(Buffer.from(tail))]);
}


// One object of a PDF: its dictionary, its stream's bytes as they stand in the file, and the
// object stream it sits in, if any.
export interface PdfObject {
  dict: string;
  stream?: Uint8Array;
  inObjectStream?: boolean;
}

export const latin1 = (text: string) => Buffer.from(text, "latin1");
const objectBytes = (o: PdfObject) => (o.stream ? Buffer.concat([latin1(`${o.dict}\nstream\n`), o.stream, latin1("\nendstream")]) : latin1(o.dict));

/**
 * A PDF of `objects`, numbered from 1 in order. Objects marked for an object stream go into one,
 * deflated, and the file then has a cross-reference stream; otherwise a classic table.
 */
export function buildPdf(objects: PdfObject[], trailer = ""): Uint8Array<ArrayBuffer> {
  const parts: Buffer[] = [latin1("%PDF-1.5\n")];
  let length = parts[0].length;
  const add = (b: Buffer) => {
    parts.push(b);
    length += b.length;
  };
  const entries: [number, number, number][] = [[0, 0, 65535]];
  const packed = objects.flatMap((o, i) => (o.inObjectStream ? [i + 1] : []));
  const streamId = objects.length + 1;
  objects.forEach((o, i) => {
    if (o.inObjectStream) {
      entries.push([2, streamId, packed.indexOf(i + 1)]);
      return;
    }
    entries.push([1, length, 0]);
    add(Buffer.concat([latin1(`${i + 1} 0 obj\n`), objectBytes(o), latin1("\nendobj\n")]));
  });
  if (packed.length === 0) {
    const xref = length;
    add(latin1(`xref\n0 ${entries.length}\n` + entries.map(([, at, gen]) => `${String(at).padStart(10, "0")} ${String(gen).padStart(5, "0")} ${gen ? "f" : "n"} \n`).join("")));
    add(latin1(`trailer\n<< /Size ${entries.length} /Root 1 0 R ${trailer} >>\nstartxref\n${xref}\n%%EOF\n`));
    return Uint8Array.from(Buffer.concat(parts));
  }
  const bodies = packed.map((id) => objectBytes(objects[id - 1]));
  let offset = 0;
  const header = packed.map((id, i) => `${id} ${(offset += i ? bodies[i - 1].length + 1 : 0)}`).join(" ") + "\n";
  const content = deflateSync(Buffer.concat([latin1(header), ...bodies.flatMap((b) => [b, latin1("\n")])]));
  entries.push([1, length, 0]);
  add(Buffer.concat([latin1(`${streamId} 0 obj\n`), objectBytes({ dict: `<< /Type /ObjStm /N ${packed.length} /First ${header.length} /Filter /FlateDecode /Length ${content.length} >>`, stream: content }), latin1("\nendobj\n")]));
  const xrefId = streamId + 1;
  entries.push([1, length, 0]);
  const rows = Buffer.concat(entries.map(([type, a, b]) => Buffer.from([type, a >>> 24, (a >>> 16) & 255, (a >>> 8) & 255, a & 255, b >>> 8, b & 255])));
  const xref = entries[xrefId][1];
  add(Buffer.concat([latin1(`${xrefId} 0 obj\n`), objectBytes({ dict: `<< /Type /XRef /Size ${entries.length} /W [1 4 2] /Root 1 0 R /Length ${rows.length} ${trailer} >>`, stream: rows }), latin1("\nendobj\n")]));
  add(latin1(`startxref\n${xref}\n%%EOF\n`));
  return Uint8Array.from(Buffer.concat(parts));
}

export interface PageContent {
  /** The content stream's bytes as they stand in the file. */
  stream: Uint8Array;
  /** More of its dictionary: its filters. */
  dict?: string;
  /** Its length in an object of its own. */
  indirectLength?: boolean;
  inObjectStream?: boolean;
}

// Catalog, page tree and font, then each page with its content (and the length objects).
export function pagesPdf(contents: PageContent[], options: { pagesInObjectStream?: boolean; trailer?: string } = {}): Uint8Array<ArrayBuffer> {
  const objects: PdfObject[] = [];
  const pageIds = contents.map((_, i) => 4 + i * 3);
  objects.push({ dict: "<< /Type /Catalog /Pages 2 0 R >>", inObjectStream: options.pagesInObjectStream });
  objects.push({ dict: `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${contents.length} >>`, inObjectStream: options.pagesInObjectStream });
  objects.push({ dict: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" });
  contents.forEach((c, i) => {
    const id = pageIds[i];
    objects.push({
      dict: `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${id + 1} 0 R >>`,
      inObjectStream: options.pagesInObjectStream,
    });
    const length = c.indirectLength ? `${id + 2} 0 R` : String(c.stream.length);
    objects.push({ dict: `<< /Length ${length} ${c.dict ?? ""} >>`, stream: c.stream, inObjectStream: c.inObjectStream });
    objects.push({ dict: String(c.stream.length) });
  });
  return buildPdf(objects, options.trailer);
}

export const pageText = (lines: string[]) => latin1(`BT /F1 12 Tf 72 720 Td ${lines.map((line) => `(${line}) Tj 0 -14 Td`).join(" ")} ET`);

// A PDF with one page per entry, each entry's lines one below the other.
export const pdf = (pageTexts: string[][]) => new File([pagesPdf(pageTexts.map((lines) => ({ stream: pageText(lines) })))], "Manual.pdf");

// A page's content of `mebibytes` MiB of blanks (no text, so the library reads all of it), zlib-framed.
export const blankContent = (mebibytes: number) => Buffer.concat([Buffer.from([0x78, 0x9c]), deflatedBomb("BT ", " ", mebibytes, " ET"), Buffer.alloc(4)]);

// LZW codes of a run of blanks: each new code one blank longer, then the longest again and again.
export function lzwBlanks(codes: number): Buffer {
  const bytes: number[] = [];
  let bits = 0;
  let pending = 0;
  const put = (code: number, width: number) => {
    pending = (pending << width) | code;
    bits += width;
    while (bits >= 8) bytes.push((pending >>> (bits -= 8)) & 255);
    pending &= (1 << bits) - 1;
  };
  let next = 258;
  let width = 9;
  put(0x20, width);
  for (let i = 1; i < codes; i++) {
    put(Math.min(next, 4095), width);
    next++;
    if (((next + 1) & next) === 0) width = Math.min(32 - Math.clz32(next + 1), 12);
  }
  put(257, width);
  if (bits > 0) bytes.push((pending << (8 - bits)) & 255);
  return Buffer.from(bytes);
}

export const a85 = (data: Buffer) => {
  let out = "";
  for (let at = 0; at < data.length; at += 4) {
    const group = Buffer.alloc(4);
    data.copy(group, 0, at, at + 4);
    let value = group.readUInt32BE(0);
    const chars: string[] = [];
    for (let i = 0; i < 5; i++, value = Math.floor(value / 85)) chars.unshift(String.fromCharCode(0x21 + (value % 85)));
    out += chars.slice(0, Math.min(5, data.length - at + 1)).join("");
  }
  return latin1(out + "~>");
};
