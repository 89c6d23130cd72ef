import { describe, expect, it } from "vitest";
import { selectionMonitorIndex } from "./label";

describe("selectionMonitorIndex", () => {
  it.each([
    ["capture-overlay-0", 0],
    ["capture-overlay-1", 1],
    ["capture-overlay-12", 12],
    ["capture-overlay-x", 0],
    ["capture-overlay-", 0],
    ["capture-overlay-2x", 0],
    ["capture-overlay-2.5", 0],
    ["capture-overlay- 3", 0],
    ["capture-overlay-+3", 0],
    ["capture-overlay-0x1", 0],
    ["capture-overlay-99999999999999999999", 0],
    ["capture-overlay-3-1", 3],
    ["main", undefined],
    ["dashboard", undefined],
    ["", undefined],
  ])("%s -> %s", (label, want) => {
    expect(selectionMonitorIndex(label)).toBe(want);
  });
});
