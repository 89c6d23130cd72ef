import { describe, expect, it } from "vitest";
import { getSignalDetail, getSignalHeadline, getSignalLines, hasDetectedSignal, parseAnalysisJson, pickSignalStyle, storedAnswer, type Signals } from "./analysis";

const objection = { detected: true, type: "price" };
const buy = { detected: true, type: "next_step" };
const competitor = { detected: true, name: "Acme" };
const card = { detected: true, competitor: "Acme", our_strengths: ["fast"], their_weaknesses: ["slow"], key_differentiator: "We ship daily" };

describe("parseAnalysisJson", () => {
  it.each<[string, string, unknown]>([
    ["bare object", '{"response":"Hi","signals":{}}', { response: "Hi", signals: {} }],
    ["fenced json", '```json\n{"response":"Hi"}\n```', { response: "Hi", signals: undefined }],
    ["fenced JSON in capitals", '```JSON\n{"response":"Hi"}\n```', { response: "Hi", signals: undefined }],
    ["untagged fence", '```\n{"signals":{"objection":{"detected":true,"type":"price"}}}\n```', { response: undefined, signals: { objection } }],
    ["empty response, no signals", '{"response":""}', undefined],
    ["null", "null", undefined],
    ["a list", '[{"response":"Hi"}]', undefined],
    ["a number", "42", undefined],
    ["prose", "Just say hello.", undefined],
    ["empty", "", undefined],
    ["signals that are not an object", '{"response":"Hi","signals":"objection"}', { response: "Hi", signals: undefined }],
    ["response that is not text", '{"response":{"x":1}}', undefined],
    ["blanks around a bare object", ' \n{"response":"Hi"}\n ', { response: "Hi", signals: undefined }],
    ["prose around an object", 'Try: {"response":"Hi","signals":{"objection":{"detected":true,"type":"price"}}} next time.', undefined],
    ["prose before an object", 'Answer like this {"response":"Hi"}', undefined],
    ["prose around a fenced object", 'For example:\n```json\n{"response":"Hi","signals":{}}\n```\nThat is the shape.', undefined],
    ["two objects", '{"response":"A"} {"response":"B"}', undefined],
  ])("%s", (_name, text, expected) => {
    expect(parseAnalysisJson(text)).toEqual(expected);
  });

  it.each([
    ['{"response":"It is $10."}', "It is $10."],
    ['```json\n{"response":"Fenced"}\n```', "Fenced"],
    ['{"signals":{"objection":{"detected":true,"type":"price"}}}', ""],
    ['{"response":""}', ""],
    ['{"response":"  "}', "  "],
    ['{"response":{"text":"Hi"}}', ""],
    ['```json\n{"signals":{}}\n```', ""],
    ["[1, 2]", "[1, 2]"],
    ["Plain prose", "Plain prose"],
    ['Say it like {"response":"this"} and smile.', 'Say it like {"response":"this"} and smile.'],
    ['Example:\n```json\n{"response":"quoted"}\n```\nUse your own words.', 'Example:\n```json\n{"response":"quoted"}\n```\nUse your own words.'],
  ])("stores %j as %j", (answer, stored) => {
    expect(storedAnswer(answer)).toBe(stored);
  });
});

describe("signal functions", () => {
  it.each<[string, Signals | undefined, string | undefined, string, string[], string]>([
    ["nothing", undefined, undefined, "", [], ""],
    ["not detected", { objection: { detected: false, type: "price" } }, undefined, "", [], ""],
    ["detected as text is not detected", { objection: { detected: "true", type: "price" } as never }, undefined, "", [], ""],
    ["objection", { objection }, "objection", "Prospect raised a price objection", ["Objection: price"], "price"],
    ["buy signal", { buy_signal: buy }, "buy_signal", "Prospect showing next_step interest", ["Buy Signal: next_step"], "next step"],
    ["competitor", { competitor_mention: competitor }, "competitor", "Mentioned competitor: Acme", ["Competitor: Acme"], "Acme"],
    [
      "objection with battle card",
      { objection, battle_card: card },
      "battle_card",
      "Prospect raised a price objection",
      ["Objection: price", "Battle Card: vs Acme", "Key diff: We ship daily"],
      "price",
    ],
    ["battle card alone", { battle_card: card }, "battle_card", "Battle strategy for competing against Acme", ["Battle Card: vs Acme", "Key diff: We ship daily"], "Acme"],
    ["buy over competitor", { competitor_mention: competitor, buy_signal: buy }, "buy_signal", "Prospect showing next_step interest", ["Buy Signal: next_step", "Competitor: Acme"], "next step"],
  ])("%s", (_name, signals, style, headline, lines, detail) => {
    expect(pickSignalStyle(signals)?.kind).toBe(style);
    expect(hasDetectedSignal(signals)).toBe(style !== undefined);
    expect(getSignalHeadline(signals)).toBe(headline);
    expect(getSignalLines(signals)).toEqual(lines);
    expect(getSignalDetail(signals)).toBe(detail);
  });
});
