import { describe, expect, it } from "vitest";
import { MemoryStorageGroup } from "../settings/storage";
import { HOLD_START_KEY, startReleased } from "./TestHook";

describe("startReleased", () => {
  it("holds only the windows listed until another window takes them off the list", async () => {
    const group = new MemoryStorageGroup();
    const tests = group.window();
    const page = group.window();
    await startReleased("main", page); // never held
    tests.setItem(HOLD_START_KEY, "main,selection-0");
    let released = false;
    const main = startReleased("main", page).then(() => (released = true));
    await startReleased("dashboard", page);
    tests.setItem(HOLD_START_KEY, "main");
    await new Promise((r) => setTimeout(r, 0));
    expect(released).toBe(false);
    tests.removeItem(HOLD_START_KEY);
    await main;
    expect(released).toBe(true);
  });
});
