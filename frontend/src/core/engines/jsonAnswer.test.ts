import { describe, expect, it } from "vitest";
import { readJson, readJsonArray, readJsonObject } from "./jsonAnswer";

describe("reading JSON out of an answer", () => {
  it.each([
    ["bare", '{"a":1}', { a: 1 }],
    ["lower-case fence", '```json\n{"a":1}\n```', { a: 1 }],
    ["upper-case fence with sentences", 'Voici le résultat :\n```JSON\n{"a": "x ``` y"}\n```\nJ\'espère que cela aide.', { a: "x ``` y" }],
    ["untagged fence", '```\n{"a":[1,2]}\n```', { a: [1, 2] }],
    ["fence on one line", '```json {"a":1}```', { a: 1 }],
    ["sentence around a bare object", 'Here is the analysis: {"score": 7, "note": "a } in text"} Let me know.', { score: 7, note: "a } in text" }],
    ["unclosed fence", 'Sure!\n```json\n{"a":true}', { a: true }],
    ["skips a broken block for a later one", '```json\n{broken\n```\nAgain: ```json\n{"b":2}\n```', { b: 2 }],
    ["object after a list", 'Items: [1, 2] and {"k": null}', { k: null }],
  ])("object: %s", (_name, answer, want) => {
    expect(readJsonObject(answer)).toEqual(want);
  });

  it.each([
    ["null", "null"],
    ["a list", "```json\n[1, 2]\n```"],
    ["a number", "42"],
    ["no JSON at all", "I cannot help with that."],
    ["empty", ""],
  ])("no object: %s", (_name, answer) => {
    expect(readJsonObject(answer)).toBeNull();
  });

  it("reads lists and any value", () => {
    expect(readJsonArray('Respuesta:\n```Json\n[{"content":"x"}]\n```')).toEqual([{ content: "x" }]);
    expect(readJsonArray('{"a":1}')).toBeNull();
    expect(readJson("  7 ")).toBe(7);
    expect(readJson("nothing")).toBeUndefined();
  });
});
