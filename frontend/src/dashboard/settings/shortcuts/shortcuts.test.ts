import { describe, expect, it, vi } from "vitest";
import { MemoryStorageGroup } from "../../../core/settings/storage";
import { capturePress, keyName, type KeyPress } from "./recorder";
import {
  SHORTCUT_ACTIONS,
  findShortcutConflicts,
  formatShortcutKey,
  getAllShortcutActions,
  getDefaultShortcutsConfig,
  getShortcutsConfig,
  isGlobalShortcutKey,
  isValidShortcutKey,
  resetShortcutsConfig,
  setShortcutBinding,
} from "./shortcuts";
import { ShortcutsController, type ShortcutsHost, type WindowPresence } from "./ShortcutsController";

const storage = () => new MemoryStorageGroup(false).window();

describe("shortcut key text", () => {
  it.each([
    ["ctrl+shift+d", true],
    [" Ctrl + Shift + D ", true],
    ["ctrl+f12", true],
    ["alt+bracketleft", true],
    ["ctrl+shift", true], // the back end's parser refuses it; the text rule does not
    ["d", false],
    ["shift", false],
    ["a+b", false],
    ["ctrl+f13", false],
    ["ctrl+é", false],
    ["", false],
  ])("%j valid: %s", (key, ok) => expect(isValidShortcutKey(key)).toBe(ok));

  // A global shortcut takes every press of its key in every program: Shift alone would take what
  // the user types elsewhere.
  it.each([
    ["ctrl+shift+d", true],
    ["alt+a", true],
    ["cmd+k", true],
    ["shift+f5", true],
    ["f24", true],
    ["ctrl", true], // Move Window's modifiers
    ["shift+a", false],
    ["a", false],
    ["shift", false],
    ["shift+f25", false],
    ["shift+space", false],
  ])("%j is a global shortcut: %s", (key, ok) => expect(isGlobalShortcutKey(key)).toBe(ok));

  it.each([
    ["ctrl+shift+d", "Ctrl + Shift + D"],
    ["cmd+backslash", "Cmd + Backslash"],
    ["ctrl", "Ctrl"],
    ["", ""],
  ])("%j shows as %j", (key, shown) => expect(formatShortcutKey(key)).toBe(shown));
});

describe("stored configuration", () => {
  it("empty storage gives the seven defaults of the platform", () => {
    const c = getShortcutsConfig(storage(), "windows");
    expect(Object.keys(c.bindings)).toEqual(SHORTCUT_ACTIONS.map((a) => a.id));
    expect(c.bindings.toggle_dashboard).toEqual({ action: "toggle_dashboard", key: "ctrl+shift+d", enabled: true });
    expect(getShortcutsConfig(storage(), "macos").bindings.move_window.key).toBe("cmd");
  });

  it("stored bindings lie over the defaults; a missing action gets its default", () => {
    const s = storage();
    s.setItem("shortcuts", JSON.stringify({ bindings: { screenshot: { action: "screenshot", key: "alt+s", enabled: false } } }));
    const c = getShortcutsConfig(s, "linux");
    expect(c.bindings.screenshot).toEqual({ action: "screenshot", key: "alt+s", enabled: false });
    expect(c.bindings.focus_input.key).toBe("ctrl+shift+i");
    expect(c.customActions).toEqual([]);
  });

  it("an unreadable value gives the defaults and logs", () => {
    const s = storage();
    s.setItem("shortcuts", "{nope");
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(getShortcutsConfig(s, "linux")).toEqual(getDefaultShortcutsConfig("linux"));
    expect(log.mock.calls[0][0]).toBe("Failed to get shortcuts config:");
  });

  it("custom actions are listed after the built-in ones, and reset drops them", () => {
    const s = storage();
    const custom = { id: "say_hi", name: "Say hi", description: "", defaultKey: { linux: "ctrl+alt+h" } };
    s.setItem("shortcuts", JSON.stringify({ bindings: {}, customActions: [custom] }));
    expect(getAllShortcutActions(s, "linux").map((a) => a.id).at(-1)).toBe("say_hi");
    setShortcutBinding("screenshot", "alt+x", true, s, "linux");
    expect(getShortcutsConfig(s, "linux").customActions).toHaveLength(1);
    resetShortcutsConfig(s, "linux");
    expect(getAllShortcutActions(s, "linux")).toHaveLength(7);
  });
});

describe("conflicts", () => {
  const bindings = getDefaultShortcutsConfig("linux").bindings;
  it.each([
    ["ctrl+shift+d", "screenshot", ["Toggle Dashboard"]],
    ["CTRL+SHIFT+D", "screenshot", ["Toggle Dashboard"]],
    ["shift+ctrl+d", "screenshot", ["Toggle Dashboard"]],
    ["ctrl+shift+d", "toggle_dashboard", []],
    ["ctrl+up", "screenshot", ["Move Window"]], // Move Window grabs ctrl with each arrow
    ["ctrl+alt+up", "screenshot", []],
    ["ctrl+shift", "move_window", []],
    ["alt+q", "screenshot", []],
  ])("%j for %s conflicts with %j", (key, action, names) => {
    expect(findShortcutConflicts(key, action, bindings, SHORTCUT_ACTIONS).map((a) => a.name)).toEqual(names);
  });

  it("Move Window's modifiers conflict with an action bound to them plus an arrow", () => {
    const b = { ...bindings, screenshot: { action: "screenshot", key: "alt+shift+left", enabled: true } };
    expect(findShortcutConflicts("shift+alt", "move_window", b, SHORTCUT_ACTIONS).map((a) => a.name)).toEqual(["Screenshot"]);
  });

  it("a disabled action is no conflict", () => {
    const b = { ...bindings, toggle_dashboard: { ...bindings.toggle_dashboard, enabled: false } };
    expect(findShortcutConflicts("ctrl+shift+d", "screenshot", b, SHORTCUT_ACTIONS)).toEqual([]);
  });
});

const press = (p: Partial<KeyPress>): KeyPress => ({ key: "", code: "", ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...p });

const SHIFT_IS_NOT_ENOUGH =
  "Shift alone is not enough: add Cmd/Ctrl or Alt, or every press of this key in any program would come to Halvora";

describe("recorder", () => {
  it.each([
    [press({ key: "!", code: "Digit1", ctrlKey: true, shiftKey: true }), "screenshot", { parts: ["ctrl", "shift", "1"] }],
    [press({ key: "Q", code: "KeyA", ctrlKey: true }), "screenshot", { parts: ["ctrl", "a"] }], // a French layout: the physical key
    [press({ key: "{", code: "BracketLeft", altKey: true, shiftKey: true }), "screenshot", { parts: ["alt", "shift", "bracketleft"] }],
    [press({ key: "ArrowUp", code: "ArrowUp", ctrlKey: true }), "screenshot", { parts: ["ctrl", "up"] }],
    [press({ key: "Escape", code: "Escape", metaKey: true }), "screenshot", { parts: ["ctrl", "esc"] }],
    [press({ key: "a", code: "KeyA" }), "screenshot", { error: "Must include at least one modifier (Cmd/Ctrl/Alt/Shift) and one key" }],
    [press({ key: "Shift", code: "ShiftLeft", ctrlKey: true, shiftKey: true }), "screenshot", { parts: ["ctrl", "shift"] }],
    [press({ key: "Alt", code: "AltLeft", ctrlKey: true, altKey: true }), "move_window", { parts: ["ctrl", "alt"] }],
    [press({ key: "ArrowLeft", code: "ArrowLeft", ctrlKey: true }), "move_window", { error: "Arrow keys are automatic for Move Window. Only set modifiers." }],
    [press({ key: "k", code: "KeyK" }), "move_window", { error: "Must include at least one modifier (Cmd/Ctrl/Alt/Shift)" }],
    [press({ key: "A", code: "KeyA", shiftKey: true }), "screenshot", { error: SHIFT_IS_NOT_ENOUGH }],
    [press({ key: " ", code: "Space", shiftKey: true }), "screenshot", { error: SHIFT_IS_NOT_ENOUGH }],
    [press({ key: "F5", code: "F5", shiftKey: true }), "screenshot", { parts: ["shift", "f5"] }],
    [press({ key: "Shift", code: "ShiftLeft", shiftKey: true }), "move_window", { error: SHIFT_IS_NOT_ENOUGH }],
  ])("%o for %s captures %o", (e, action, want) => expect(capturePress(e, action, false)).toEqual(want));

  it("Meta or Control is cmd on macOS", () => {
    expect(capturePress(press({ key: "k", code: "KeyK", metaKey: true }), "screenshot", true)).toEqual({ parts: ["cmd", "k"] });
    expect(keyName({ key: "F5", code: "F5" })).toBe("f5");
  });
});

function fakeHost(overrides: Partial<ShortcutsHost> = {}) {
  const updates: Record<string, unknown>[] = [];
  const host: ShortcutsHost = {
    update: async (b) => {
      updates.push(b);
      return null;
    },
    validate: async () => true,
    ...overrides,
  };
  return { host, updates };
}

describe("editor", () => {
  it("suspends every grab while the recorder is open and restores them when it closes", async () => {
    const { host, updates } = fakeHost();
    const c = new ShortcutsController(host, storage(), "linux");
    await c.openRecorder("screenshot");
    expect(updates.at(-1)).toEqual({});
    await c.closeRecorder();
    expect(Object.keys(updates.at(-1)!)).toHaveLength(7);
  });

  it("the window hidden or left with the recorder open closes it and restores every grab", async () => {
    let leave = () => {};
    const presence: WindowPresence = { onLeave: (l) => ((leave = l), () => (leave = () => {})) };
    const { host, updates } = fakeHost();
    const c = new ShortcutsController(host, storage(), "linux", presence);
    c.start();
    await c.openRecorder("toggle_dashboard");
    expect(updates.at(-1)).toEqual({});
    leave();
    expect(Object.keys(updates.at(-1)!)).toHaveLength(7);
    expect(c.getState().recorder).toBeNull();
    const sent = updates.length;
    leave(); // no recorder open: nothing to restore
    expect(updates).toHaveLength(sent);
    c.stop();
    await c.openRecorder("screenshot");
    leave(); // stopped: no longer watching
    expect(c.getState().recorder?.actionId).toBe("screenshot");
    c.start();
    c.stop(); // leaving the page with the recorder open restores every grab
    expect(c.getState().recorder).toBeNull();
    expect(Object.keys(updates.at(-1)!)).toHaveLength(7);
  });

  it("a recorded key is validated, stored and applied; the recorder closes", async () => {
    const s = storage();
    const validate = vi.fn(async () => true);
    const { host, updates } = fakeHost({ validate });
    const c = new ShortcutsController(host, s, "linux");
    await c.openRecorder("screenshot");
    c.press(press({ key: "!", code: "Digit1", ctrlKey: true, shiftKey: true }));
    await c.saveRecording();
    expect(validate).toHaveBeenCalledWith("ctrl+shift+1");
    expect(c.getState().recorder).toBeNull();
    expect(getShortcutsConfig(s, "linux").bindings.screenshot.key).toBe("ctrl+shift+1");
    expect((updates.at(-1) as Record<string, { key: string }>).screenshot.key).toBe("ctrl+shift+1");
  });

  it("a conflict keeps the recorder open and stores nothing", async () => {
    const s = storage();
    const c = new ShortcutsController(fakeHost().host, s, "linux");
    await c.openRecorder("screenshot");
    c.press(press({ key: "D", code: "KeyD", ctrlKey: true, shiftKey: true }));
    await c.saveRecording();
    expect(c.getState().errors).toEqual(['Shortcut "ctrl+shift+d" is already used by: Toggle Dashboard']);
    expect(c.getState().recorder?.actionId).toBe("screenshot");
    expect(s.getItem("shortcuts")).toBeNull();
  });

  it.each([
    [async () => false, "This shortcut combination is not supported"],
    [async () => Promise.reject(new Error("x")), "Failed to validate shortcut"],
  ])("validation answer %# shows its message", async (validate, msg) => {
    const c = new ShortcutsController(fakeHost({ validate }).host, storage(), "linux");
    await c.openRecorder("screenshot");
    c.press(press({ key: "Shift", code: "ShiftLeft", ctrlKey: true, shiftKey: true }));
    await c.saveRecording();
    expect(c.getState().recorder?.message).toBe(msg);
  });

  it("a stored key that the back end refuses is shown with the reason; the others stay", () => {
    const s = storage();
    setShortcutBinding("screenshot", "shift+s", true, s, "linux");
    setShortcutBinding("move_window", "shift", true, s, "linux");
    setShortcutBinding("focus_input", "i", false, s, "linux"); // switched off: not registered anyway
    const c = new ShortcutsController(fakeHost().host, s, "linux");
    expect(c.getState().errors).toEqual([
      `Shortcut "shift" for Move Window is not registered. ${SHIFT_IS_NOT_ENOUGH}`,
      `Shortcut "shift+s" for Screenshot is not registered. ${SHIFT_IS_NOT_ENOUGH}`,
    ]);
    expect(c.getState().bindings.toggle_dashboard.key).toBe("ctrl+shift+d");
  });

  it("a key with Shift alone cannot be saved", async () => {
    const s = storage();
    const validate = vi.fn(async () => true);
    const c = new ShortcutsController(fakeHost({ validate }).host, s, "linux");
    await c.openRecorder("screenshot");
    c.press(press({ key: "A", code: "KeyA", shiftKey: true }));
    expect(c.getState().recorder?.message).toBe(SHIFT_IS_NOT_ENOUGH);
    await c.saveRecording();
    expect(c.getState().recorder?.actionId).toBe("screenshot");
    expect(validate).not.toHaveBeenCalled();
    expect(s.getItem("shortcuts")).toBeNull();
  });

  it("a failed apply shows the back end's text and keeps the stored change", async () => {
    const s = storage();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const c = new ShortcutsController(fakeHost({ update: async () => Promise.reject(new Error("Failed to register: ctrl+shift+s")) }).host, s, "linux");
    await c.toggle("screenshot", false);
    expect(c.getState().errors).toEqual(["Failed to apply shortcuts: Failed to register: ctrl+shift+s"]);
    expect(getShortcutsConfig(s, "linux").bindings.screenshot.enabled).toBe(false);
  });
});
