import { describe, expect, it } from "vitest";
import { selectionMonitorIndex } from "./label";

describe("selectionMonitorIndex", () => {
  it.each([
    ["capture-overlay-0", 0],
    ["capture-overlay-1", 1],
    ["capture-overlay-12", 12],
    ["capture-overlay-x", 0],
    ["capture-overlay-", 0],
    ["main", undefined],
    ["dashboard", undefined],
    ["", undefined],
  ])("%s -> %s", (label, want) => {
    expect(selectionMonitorIndex(label)).toBe(want);
  });
});
