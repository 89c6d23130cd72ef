import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFake } from "../../tests/unit/helpers";
import type { FakeHost } from "../core/host/fake";
import { runBarStartupDuties } from "../boot/barStartupDuties";
import type { ShortcutAction } from "../core/host/commands";
import { SHORTCUT_ACTIONS } from "./settings/shortcuts/shortcuts";
import { failureGroups, readFailures, registerShortcuts, ShortcutFailureNotices, shortcutFailureNotices } from "./shortcutFailures";

const TAKEN = "the key combination is taken by another application";
const config = { bindings: { screenshot: { action: "screenshot", key: "ctrl+shift+s", enabled: true } } };

let fake: FakeHost;
beforeEach(() => {
  fake = installFake({ label: "dashboard" });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

/** The back end of a second copy of the program: every key is held elsewhere. */
function keysTakenElsewhere(failures: [string, string, string][]) {
  fake.on("update_shortcuts", (_, host) => {
    host.emit("shortcut-registration-error", failures);
    throw new Error(`Some shortcuts could not be registered: ${failures.map(([a, k, e]) => `${a} (${k}) - ${e}`).join("; ")}`);
  });
}

describe("what the shortcut-failure notice lists", () => {
  const custom: ShortcutAction = { id: "notes", name: "Take Notes", description: "", defaultKey: {} };
  const group = (error: string, ...shortcuts: [string, string][]) => ({ error, shortcuts: shortcuts.map(([name, keys]) => ({ name, keys })) });
  it.each<[string, [string, string, string][], ReturnType<typeof group>[]]>([
    ["an action by its name, the key as the settings show it", [["toggle_dashboard", "ctrl+shift+d", TAKEN]], [group(TAKEN, ["Toggle Dashboard", "Ctrl + Shift + D"])]],
    [
      "the four arrow keys of the move shortcut make one entry",
      [
        ["move_window_up", "ctrl+up", TAKEN],
        ["move_window_down", "ctrl+down", TAKEN],
        ["screenshot", "ctrl+shift+s", TAKEN],
        ["move_window_left", "ctrl+left", TAKEN],
      ],
      [group(TAKEN, ["Move Window", "Ctrl + Up, Ctrl + Down, Ctrl + Left"], ["Screenshot", "Ctrl + Shift + S"])],
    ],
    [
      "each reason with its own shortcuts, in the order they came",
      [
        ["screenshot", "ctrl+shift+s", "no such key"],
        ["move_window_up", "ctrl+up", TAKEN],
        ["move_window_down", "ctrl+down", "no such key"],
      ],
      [group("no such key", ["Screenshot", "Ctrl + Shift + S"], ["Move Window", "Ctrl + Down"]), group(TAKEN, ["Move Window", "Ctrl + Up"])],
    ],
    [
      "the reason without the key the back end names in front of it",
      [
        ["toggle_window", "ctrl+backslash", `cannot register ctrl+backslash: ${TAKEN}`],
        ["screenshot", "ctrl+shift+s", `cannot register ctrl+shift+s: ${TAKEN}`],
        ["focus_input", "ctrl+shift+i", "cannot register ctrl+shift+i"],
      ],
      [group(TAKEN, ["Toggle Window", "Ctrl + Backslash"], ["Screenshot", "Ctrl + Shift + S"]), group("cannot register ctrl+shift+i", ["Refocus Input Box", "Ctrl + Shift + I"])],
    ],
    [
      "a stored custom action by its name, an unknown one by its id",
      [
        ["notes", "alt+n", TAKEN],
        ["gone", "alt+g", TAKEN],
      ],
      [group(TAKEN, ["Take Notes", "Alt + N"], ["gone", "Alt + G"])],
    ],
  ])("%s", (_name, payload, groups) => {
    expect(failureGroups(readFailures(payload), [...SHORTCUT_ACTIONS, custom])).toEqual(groups);
  });

  it.each([[null], ["taken"], [[]], [[["", "ctrl+a", "x"], ["a", "", "x"], "junk", [1, 2, 3]]]])("reads nothing from %j", (payload) => {
    expect(readFailures(payload)).toEqual([]);
  });
});

describe("the shortcut-failure notice", () => {
  it("hears the failures the back end reports while it answers the start-up registration", async () => {
    keysTakenElsewhere([
      ["toggle_dashboard", "ctrl+shift+d", TAKEN],
      ["screenshot", "ctrl+shift+s", TAKEN],
    ]);
    const notices = new ShortcutFailureNotices();
    await expect(registerShortcuts(config, notices)).rejects.toThrow("Some shortcuts could not be registered");
    expect(notices.groups(SHORTCUT_ACTIONS)).toEqual([
      {
        error: TAKEN,
        shortcuts: [
          { name: "Toggle Dashboard", keys: "Ctrl + Shift + D" },
          { name: "Screenshot", keys: "Ctrl + Shift + S" },
        ],
      },
    ]);
    expect(fake.listenerCount("shortcut-registration-error")).toBe(1);
  });

  it("is fed by the dashboard's start-up registration", async () => {
    keysTakenElsewhere([["toggle_window", "ctrl+backslash", TAKEN]]);
    await runBarStartupDuties();
    expect(shortcutFailureNotices.groups(SHORTCUT_ACTIONS)).toEqual([{ error: TAKEN, shortcuts: [{ name: "Toggle Window", keys: "Ctrl + Backslash" }] }]);
    shortcutFailureNotices.clear();
  });

  it("stays until dismissed; the same list again stays dismissed, a new one shows, a clean registration ends it", async () => {
    const notices = new ShortcutFailureNotices();
    await notices.whenListening();
    const first: [string, string, string][] = [["screenshot", "ctrl+shift+s", TAKEN]];
    fake.emit("shortcut-registration-error", first);
    expect(notices.groups(SHORTCUT_ACTIONS)[0]?.shortcuts).toHaveLength(1);
    fake.emit("shortcut-registration-error", []);
    expect(notices.groups(SHORTCUT_ACTIONS)[0]?.shortcuts).toHaveLength(1);
    notices.dismiss();
    expect(notices.groups(SHORTCUT_ACTIONS)).toEqual([]);
    // The bar's page registers the same keys when it starts: the same failures come again.
    fake.emit("shortcut-registration-error", first);
    expect(notices.groups(SHORTCUT_ACTIONS)).toEqual([]);
    fake.emit("shortcut-registration-error", [...first, ["focus_input", "ctrl+shift+i", TAKEN]]);
    expect(notices.groups(SHORTCUT_ACTIONS)[0]?.shortcuts).toHaveLength(2);
    fake.on("update_shortcuts", { value: null });
    await registerShortcuts(config, notices);
    expect(notices.groups(SHORTCUT_ACTIONS)).toEqual([]);
  });
});
