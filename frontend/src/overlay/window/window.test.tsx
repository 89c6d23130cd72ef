import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFake, settle } from "../../../tests/unit/helpers";
import { installSqlHost } from "../../../tests/unit/sql";
import { migrateLegacyHistory } from "../../core/data/legacyHistoryMove";
import type { FakeHost } from "../../core/host/fake";
import { ShortcutEventBridge } from "../shortcuts/ShortcutEventBridge";
import { BAR_HIDDEN_ATTRIBUTE, OverlayWindowController } from "./OverlayWindowController";
import { TooltipSuppressor } from "./TooltipSuppressor";
import { WindowResizer } from "./WindowResizer";
import { useFadeOut } from "./useFadeOut";
import { Popover, PopoverAnchor, PopoverContent } from "../../core/ui/popover";

const heights = (fake: FakeHost) => fake.callsTo("set_window_height").map((a) => a.height);

function mountPopper(role: string): HTMLElement {
  const wrapper = document.createElement("div");
  wrapper.setAttribute("data-radix-popper-content-wrapper", "");
  const content = document.createElement("div");
  content.setAttribute("role", role);
  wrapper.append(content);
  document.body.append(wrapper);
  return wrapper;
}

let fake: FakeHost;
beforeEach(() => {
  fake = installFake({ label: "main" });
  document.body.innerHTML = "";
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("WindowResizer", () => {
  it("grows for a panel and collapses only when no popover, menu or select is mounted", async () => {
    const r = new WindowResizer();
    await r.resizeWindow(true);
    for (const role of ["dialog", "menu", "listbox"]) {
      const p = mountPopper(role);
      await r.resizeWindow(false);
      p.remove();
    }
    expect(heights(fake)).toEqual([600]);
    await r.resizeWindow(false);
    expect(heights(fake)).toEqual([600, 54]);
  });

  it("a hover tooltip never blocks the collapse", async () => {
    mountPopper("tooltip");
    await new WindowResizer().resizeWindow(false);
    expect(heights(fake)).toEqual([54]);
  });

  it("logs a refused resize and goes on", async () => {
    fake.on("set_window_height", { error: "Failed to resize window: gone" });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await new WindowResizer().resizeWindow(true);
    expect(log).toHaveBeenCalledWith("Failed to resize window:", expect.any(Error));
  });

  it("collapses after the page changes once the last floating panel is gone", async () => {
    const r = new WindowResizer();
    r.start();
    const p = mountPopper("listbox");
    await settle();
    expect(heights(fake)).toEqual([]);
    p.remove();
    await vi.waitFor(() => expect(heights(fake)).toEqual([54]));
    r.stop();
  });

  it("collapses 100 ms after a drag by the handle is released, not after other releases", async () => {
    vi.useFakeTimers();
    const handle = document.createElement("button");
    handle.setAttribute("data-drag-region", "");
    const other = document.createElement("button");
    document.body.append(handle, other);
    const r = new WindowResizer();
    r.start();
    await vi.advanceTimersByTimeAsync(0);
    fake.clearCalls();
    other.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
    await vi.advanceTimersByTimeAsync(200);
    expect(heights(fake)).toEqual([]);
    handle.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    document.body.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
    await vi.advanceTimersByTimeAsync(99);
    expect(heights(fake)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(heights(fake)).toEqual([54]);
    // With a select list open at that moment nothing happens.
    mountPopper("listbox");
    await vi.advanceTimersByTimeAsync(0);
    fake.clearCalls();
    handle.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
    await vi.advanceTimersByTimeAsync(150);
    expect(heights(fake)).toEqual([]);
    r.stop();
  });

  it("ends a window drag whose release the page never saw at the next move with the button up", async () => {
    vi.useFakeTimers();
    const handle = document.createElement("button");
    handle.setAttribute("data-drag-region", "");
    document.body.append(handle);
    const r = new WindowResizer();
    r.start();
    await vi.advanceTimersByTimeAsync(0);
    fake.clearCalls();
    handle.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, buttons: 1 }));
    // Moves while the button is held are still the drag.
    handle.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, buttons: 1 }));
    await vi.advanceTimersByTimeAsync(200);
    expect(heights(fake)).toEqual([]);
    handle.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, buttons: 0 }));
    await vi.advanceTimersByTimeAsync(100);
    expect(heights(fake)).toEqual([54]);
    // Once ended, later moves do nothing.
    handle.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, buttons: 0 }));
    await vi.advanceTimersByTimeAsync(200);
    expect(heights(fake)).toEqual([54]);
    r.stop();
  });
});

describe("OverlayWindowController", () => {
  // Two real panels of the kit, as the chat's answer and the live-call panel are during a call.
  function popover() {
    cleanup();
    document.body.innerHTML = "";
    render(
      <>
        {["AnswerPanel", "LiveCallPanel"].map((view) => (
          <Popover key={view} open>
            <PopoverAnchor asChild>
              <button data-slot="popover-trigger" data-state="open" />
            </PopoverAnchor>
            <PopoverContent data-view={view}>panel</PopoverContent>
          </Popover>
        ))}
      </>,
    );
  }
  const panels = () => [...document.querySelectorAll<HTMLElement>("[data-view]")];

  it("registers the stored shortcuts at start and logs a refusal", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("update_shortcuts", { error: "bad key" });
    const c = new OverlayWindowController({ loadShortcutsConfig: () => ({ bindings: { a: { action: "a", key: "ctrl+a", enabled: true } }, customActions: [] }) });
    c.start();
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith("Failed to initialize shortcuts:", expect.any(Error)));
    expect(fake.callsTo("update_shortcuts")).toEqual([{ config: { bindings: { a: { action: "a", key: "ctrl+a", enabled: true } }, customActions: [] } }]);
    c.stop();
  });

  // A second copy of the program finds every key taken; the back end sends the failures while it
  // answers the update, and the page's shortcut listeners are still being set up at that point.
  it("is listening when the start-up registration reports failures", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const failures = [["screenshot", "ctrl+shift+s", "the key combination is taken by another application"]];
    fake.on("update_shortcuts", (_, host) => {
      host.emit("shortcut-registration-error", failures);
      throw new Error("Some shortcuts could not be registered: screenshot (ctrl+shift+s) - the key combination is taken by another application");
    });
    const bridge = new ShortcutEventBridge();
    void bridge.setupListeners(); // the chat's, as the page starts
    const c = new OverlayWindowController({ loadShortcutsConfig: () => ({ bindings: { screenshot: { action: "screenshot", key: "ctrl+shift+s", enabled: true } }, customActions: [] }), shortcutEvents: bridge });
    c.start();
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith("Some shortcuts could not be registered:", [
        { action: "screenshot", key: "ctrl+shift+s", error: "the key combination is taken by another application" },
      ]),
    );
    expect(fake.listenerCount("shortcut-registration-error")).toBe(1);
    c.stop();
  });

  const barHidden = () => document.documentElement.hasAttribute(BAR_HIDDEN_ATTRIBUTE);

  it("follows the visibility shortcut on this platform too and puts the popover away", async () => {
    const c = new OverlayWindowController({ loadShortcutsConfig: () => ({ bindings: {}, customActions: [] }) });
    c.start();
    await vi.waitFor(() => expect(fake.listenerCount("toggle-window-visibility")).toBeGreaterThan(0));
    popover();
    fake.emit("toggle-window-visibility", false);
    expect(c.getState().isHidden).toBe(true);
    expect(barHidden()).toBe(true);
    expect(panels()).toHaveLength(2);
    for (const panel of panels()) {
      expect(panel.style.getPropertyValue("display")).toBe("none");
      expect(panel.style.getPropertyPriority("display")).toBe("important");
    }
    for (const t of document.querySelectorAll("[data-slot=popover-trigger]")) expect(t.getAttribute("data-state")).toBe("closed");
    // A "shown" while the bar is shown puts the panels away too.
    fake.emit("toggle-window-visibility", true);
    popover();
    fake.emit("toggle-window-visibility", true);
    expect(c.getState().isHidden).toBe(false);
    expect(barHidden()).toBe(false);
    expect(panels().map((p) => p.getAttribute("data-state"))).toEqual(["closed", "closed"]);
    c.stop();
  });

  // An answer streams on while the bar is hidden: its panel goes with the bar and comes back with it.
  it("brings back, when the bar returns, the panels its hide put away that are still open", async () => {
    const c = new OverlayWindowController({ loadShortcutsConfig: () => ({ bindings: {}, customActions: [] }) });
    c.start();
    await vi.waitFor(() => expect(fake.listenerCount("toggle-window-visibility")).toBeGreaterThan(0));
    popover();
    const [answer, call] = panels();
    call.style.setProperty("display", "none", "important"); // put away before, by an earlier "shown"
    fake.emit("toggle-window-visibility", false);
    expect(panels().map((p) => p.style.getPropertyValue("display"))).toEqual(["none", "none"]);
    answer.textContent = "the whole answer";
    fake.emit("toggle-window-visibility", true);
    expect(barHidden()).toBe(false);
    expect(answer.style.getPropertyValue("display")).toBe("");
    expect(answer.getAttribute("data-state")).toBe("open");
    expect(answer.textContent).toBe("the whole answer");
    expect(call.style.getPropertyValue("display")).toBe("none");
    // The next hide and return go the same way.
    fake.emit("toggle-window-visibility", false);
    fake.emit("toggle-window-visibility", true);
    expect(answer.style.getPropertyValue("display")).toBe("");
    c.stop();
    expect(barHidden()).toBe(false);
  });

  // Another page can send the event too: the window takes clicks and keys exactly while the bar shows.
  it("keeps its window's input in step with what it shows, from its start on", async () => {
    const inputs = () => fake.callsTo("set_window_input").map((a) => a.enabled);
    const c = new OverlayWindowController({ loadShortcutsConfig: () => ({ bindings: {}, customActions: [] }) });
    c.start();
    await vi.waitFor(() => expect(fake.listenerCount("toggle-window-visibility")).toBeGreaterThan(0));
    expect(inputs()).toEqual([true]);
    fake.emit("toggle-window-visibility", false);
    fake.emit("toggle-window-visibility", "no");
    expect(inputs()).toEqual([true, false]);
    fake.emit("toggle-window-visibility", true);
    expect(inputs()).toEqual([true, false, true]);
    c.stop();
  });

  it.each([["yes"], [1], [null], [{}]])("ignores a visibility payload %j that is not a bool", async (payload) => {
    const c = new OverlayWindowController({ loadShortcutsConfig: () => ({ bindings: {}, customActions: [] }) });
    c.start();
    await vi.waitFor(() => expect(fake.listenerCount("toggle-window-visibility")).toBeGreaterThan(0));
    popover();
    fake.emit("toggle-window-visibility", payload);
    expect(c.getState().isHidden).toBe(false);
    expect(panels().map((p) => p.getAttribute("data-state"))).toEqual(["open", "open"]);
    c.stop();
  });

  it("logs registration errors that name an action and a key", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const c = new OverlayWindowController({ loadShortcutsConfig: () => ({ bindings: {}, customActions: [] }) });
    c.start();
    window.dispatchEvent(new CustomEvent("shortcutRegistrationError", { detail: [] }));
    expect(warn).not.toHaveBeenCalled();
    window.dispatchEvent(new CustomEvent("shortcutRegistrationError", { detail: [["screenshot", "ctrl+shift+s", "taken"], ["", "x", "e"]] }));
    expect(warn).toHaveBeenCalledWith("Some shortcuts could not be registered:", [{ action: "screenshot", key: "ctrl+shift+s", error: "taken" }]);
    c.stop();
  });

  it("runs the legacy migration unless it already ran", async () => {
    const migrate = vi.fn(async () => ({ migratedCount: 2 }));
    const info = vi.spyOn(console, "log").mockImplementation(() => {});
    localStorage.setItem("chat_history_migrated_to_sqlite", "true");
    const first = new OverlayWindowController({ loadShortcutsConfig: () => ({ bindings: {}, customActions: [] }), migrateLegacyHistory: migrate });
    first.start();
    expect(migrate).not.toHaveBeenCalled();
    localStorage.removeItem("chat_history_migrated_to_sqlite");
    const second = new OverlayWindowController({ loadShortcutsConfig: () => ({ bindings: {}, customActions: [] }), migrateLegacyHistory: migrate });
    second.start();
    await settle();
    first.stop();
    second.stop();
    expect(info).toHaveBeenCalledWith("Successfully migrated 2 conversations to SQLite");
  });

  it("reports a move in which some conversations failed as a success, not as an error", async () => {
    installSqlHost({ label: "main" });
    const info = vi.spyOn(console, "log").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    localStorage.clear();
    localStorage.setItem("chat_history", JSON.stringify([{ id: "l1", title: "One", createdAt: 1, updatedAt: 2, messages: [] }, { id: "l2", messages: [] }]));
    const c = new OverlayWindowController({ loadShortcutsConfig: () => ({ bindings: {}, customActions: [] }), migrateLegacyHistory: () => migrateLegacyHistory() });
    c.start();
    try {
      await vi.waitFor(() => expect(info).toHaveBeenCalledWith("Successfully migrated 1 conversations to SQLite"));
    } finally {
      c.stop();
    }
    expect(error.mock.calls.filter((call) => call[0] === "Migration error:")).toEqual([]);
  });
});

describe("TooltipSuppressor", () => {
  it("moves titles after 100 ms and then on the next turn for titles added later", async () => {
    vi.useFakeTimers();
    document.body.innerHTML = '<button title="Open Dev Space"></button>';
    const t = new TooltipSuppressor();
    t.start();
    await vi.advanceTimersByTimeAsync(99);
    expect(document.querySelector("[title]")).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(document.querySelector("button")!.getAttribute("data-original-title")).toBe("Open Dev Space");
    expect(document.documentElement.getAttribute("data-titles-disabled")).toBe("true");
    const late = document.createElement("button");
    document.body.append(late);
    late.setAttribute("title", "Attach images");
    await vi.advanceTimersByTimeAsync(0);
    expect(late.hasAttribute("title")).toBe(false);
    expect(late.getAttribute("data-original-title")).toBe("Attach images");
    t.stop();
  });
});

describe("useFadeOut", () => {
  function Row({ hidden }: { hidden: boolean }) {
    const { displayed, faded } = useFadeOut(hidden);
    return <div data-row={displayed ? (faded ? "fading" : "shown") : "gone"} />;
  }

  it("fades for 300 ms before the row leaves the layout, and comes back at once", async () => {
    vi.useFakeTimers();
    const { container, rerender } = render(<Row hidden={false} />);
    const row = () => container.querySelector("[data-row]")!.getAttribute("data-row");
    expect(row()).toBe("shown");
    rerender(<Row hidden />);
    expect(row()).toBe("fading");
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(row()).toBe("fading");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(row()).toBe("gone");
    rerender(<Row hidden={false} />);
    expect(row()).toBe("shown");
  });
});
