import { describe, expect, it } from "vitest";
import { CURL_OPTIONS, shortOption, TREATMENTS, type Treatment } from "./options";
import { refusalOf } from "./refusals";

describe("curl's option table", () => {
  const classes = Object.entries(TREATMENTS) as [Treatment, readonly string[]][];

  it("sorts every option into exactly one treatment, and names no option outside the table", () => {
    const unsorted = CURL_OPTIONS.filter((name) => classes.filter(([, names]) => names.includes(name)).length !== 1);
    expect(unsorted).toEqual([]);
    const stray = classes.flatMap(([, names]) => names).filter((name) => !CURL_OPTIONS.includes(name));
    expect(stray).toEqual([]);
  });

  it("gives every short option the long name of an option of the table", () => {
    const letters = Array.from({ length: 0x7f - 0x21 }, (_, i) => String.fromCharCode(0x21 + i));
    const names = letters.map((l) => shortOption(l)).flatMap((o) => (o.kind === "unknown" ? [] : [o.name]));
    expect(names.filter((name) => !CURL_OPTIONS.includes(name))).toEqual([]);
  });

  it("words a refusal for every refused option", () => {
    expect(TREATMENTS.refused.filter((name) => refusalOf(name, "--" + name, "v") === undefined)).toEqual([]);
  });
});
