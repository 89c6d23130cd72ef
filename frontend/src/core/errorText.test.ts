import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["an error's message", new Error("disk full"), "disk full"],
    ["an error without a message", new Error(""), "fallback"],
    ["a rejected text, as the host gives", "database is locked", "database is locked"],
    ["an empty text", "", "fallback"],
    ["an object", { code: 5 }, "fallback"],
    ["nothing", undefined, "fallback"],
  ])("%s", (_name, e, want) => {
    expect(errorText(e, "fallback")).toBe(want);
  });
});
