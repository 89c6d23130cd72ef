// Inputs for the readers' fuzz tests: small valid files with a few edits each, the kind of damage
// that gets past a reader's first checks and into its loops (a number changed, a token put in,
// a span copied elsewhere, the file cut short), rather than noise that is refused at once.
import fc from "fast-check";

export type Bytes = Uint8Array<ArrayBuffer>;

type Edit =
  | { kind: "set"; at: number; byte: number }
  | { kind: "flip"; at: number; bit: number }
  | { kind: "insert"; at: number; bytes: Uint8Array }
  | { kind: "remove"; at: number; length: number }
  | { kind: "copy"; at: number; from: number; length: number }
  | { kind: "cut"; at: number }
  | { kind: "number"; at: number; text: string }
  | { kind: "word"; at: number; value: number; size: 2 | 4 };

// Values where readers go wrong: empty, one off, the top of a field, past what a double holds exactly.
const NUMBERS = ["0", "-1", "1", "7", "255", "256", "65535", "65536", "4294967295", "4294967296", "99999999999999999999", "2147483648", "-2147483649", "1.5"];
const WORDS = [0, 1, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0xfffe, 0xffff, 0x10000, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff];

const isDigit = (c: number) => c >= 0x30 && c <= 0x39;

function apply(bytes: Bytes, edit: Edit): Bytes {
  const n = bytes.length;
  const at = n === 0 ? 0 : edit.at % (n + 1);
  const out = (parts: Uint8Array[]) => {
    const joined = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
    let offset = 0;
    for (const p of parts) {
      joined.set(p, offset);
      offset += p.length;
    }
    return joined;
  };
  switch (edit.kind) {
    case "set":
    case "flip": {
      if (n === 0) return bytes;
      const copy = bytes.slice();
      copy[at % n] = edit.kind === "set" ? edit.byte : copy[at % n] ^ (1 << edit.bit);
      return copy;
    }
    case "insert":
      return out([bytes.subarray(0, at), edit.bytes, bytes.subarray(at)]);
    case "remove":
      return out([bytes.subarray(0, at), bytes.subarray(at + edit.length)]);
    case "copy": {
      const from = n === 0 ? 0 : edit.from % n;
      return out([bytes.subarray(0, at), bytes.subarray(from, from + edit.length), bytes.subarray(at)]);
    }
    case "cut":
      return bytes.slice(0, at);
    case "number": {
      // The digits nearest after `at`, or the number put in there.
      let from = at;
      while (from < n && !isDigit(bytes[from])) from++;
      if (from === n) from = at;
      let to = from;
      while (to < n && isDigit(bytes[to])) to++;
      return out([bytes.subarray(0, from), Uint8Array.from(edit.text, (c) => c.charCodeAt(0)), bytes.subarray(to)]);
    }
    case "word": {
      if (n < edit.size) return bytes;
      const copy = bytes.slice();
      const view = new DataView(copy.buffer);
      const where = Math.min(at, n - edit.size);
      if (edit.size === 2) view.setUint16(where, edit.value & 0xffff, true);
      else view.setUint32(where, edit.value >>> 0, true);
      return copy;
    }
  }
}

/** `seeds`, each with one to `maxEdits` edits; `tokens` are the format's own words to put in. */
export function mutationsOf(seeds: Uint8Array[], tokens: string[] = [], maxEdits = 6): fc.Arbitrary<Bytes> {
  const at = fc.nat();
  const latin1 = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));
  const inserted = tokens.length ? fc.oneof(fc.uint8Array({ maxLength: 24 }), fc.constantFrom(...tokens).map(latin1)) : fc.uint8Array({ maxLength: 24 });
  const edit: fc.Arbitrary<Edit> = fc.oneof(
    fc.record({ kind: fc.constant("set" as const), at, byte: fc.integer({ min: 0, max: 255 }) }),
    fc.record({ kind: fc.constant("flip" as const), at, bit: fc.integer({ min: 0, max: 7 }) }),
    fc.record({ kind: fc.constant("insert" as const), at, bytes: inserted }),
    fc.record({ kind: fc.constant("remove" as const), at, length: fc.integer({ min: 1, max: 64 }) }),
    fc.record({ kind: fc.constant("copy" as const), at, from: fc.nat(), length: fc.integer({ min: 1, max: 256 }) }),
    fc.record({ kind: fc.constant("cut" as const), at }),
    fc.record({ kind: fc.constant("number" as const), at, text: fc.constantFrom(...NUMBERS) }),
    fc.record({ kind: fc.constant("word" as const), at, value: fc.constantFrom(...WORDS), size: fc.constantFrom(2 as const, 4 as const) }),
  );
  return fc
    .tuple(fc.constantFrom(...seeds), fc.array(edit, { minLength: 1, maxLength: maxEdits }))
    .map(([seed, edits]) => edits.reduce(apply, Uint8Array.from(seed)));
}
