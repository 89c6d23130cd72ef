import { describe, expect, it } from "vitest";
import { looksLikeJsonObject, readUnfencedJsonObject, readWholeJsonObject } from "./jsonAnswer";

// Each caller's rule: the overlay chat takes an analysis only when the whole answer is one object;
// call analytics strips the fence markers and then needs the rest to be one object.
const PROSE_WITH_OBJECT = [
  ["a fence inside prose", 'Here is the payload: ```json {"name":"Acme"}``` Send it to the team.'],
  ["an object inside a sentence", 'Reply with {"ok": true} when ready'],
  ["prose around a bare object", 'Here it is: {"score": 7} Thanks!'],
  ["a sentence before a fence", 'Sure:\n```json\n{"a":1}\n```'],
];

describe("the whole answer as one object", () => {
  it.each([
    ["bare, with spaces around", '  {"response":"Tip"}\n', { response: "Tip" }],
    ["one lower-case fence", '```json\n{"a":1}\n```', { a: 1 }],
    ["one capital fence", '```JSON\n{"a": "x y"}\n```', { a: "x y" }],
    ["one untagged fence on one line", '```{"a":1}```', { a: 1 }],
  ])("reads %s", (_name, answer, want) => {
    expect(readWholeJsonObject(answer)).toEqual(want);
    expect(readUnfencedJsonObject(answer)).toEqual(want);
  });

  it("keeps a fence inside a string of a fenced object for the chat", () => {
    expect(readWholeJsonObject('```json\n{"a": "x ``` y"}\n```')).toEqual({ a: "x ``` y" });
  });

  it.each([...PROSE_WITH_OBJECT, ["null", "null"], ["a list", "[1]"], ["a fenced list", "```json\n[1]\n```"], ["a number", "42"], ["empty", ""]])(
    "takes %s as no object",
    (_name, answer) => {
      expect(readWholeJsonObject(answer)).toBeNull();
      expect(readUnfencedJsonObject(answer)).toBeNull();
    },
  );

  it.each([
    ['{"a": 1', true],
    ["```json\n{broken\n```", true],
    ['Reply with {"ok": true} when ready', false],
    ["Plain prose.", false],
  ])("%j has the form of an object answer: %s", (answer, want) => {
    expect(looksLikeJsonObject(answer)).toBe(want);
  });
});
