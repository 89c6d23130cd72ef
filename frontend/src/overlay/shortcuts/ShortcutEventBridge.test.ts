import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFake } from "../../../tests/unit/helpers";
import type { FakeHost } from "../../core/host/fake";
import { ShortcutEventBridge } from "./ShortcutEventBridge";

let fake: FakeHost;
beforeEach(() => {
  vi.useFakeTimers();
  fake = installFake({ label: "main" });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function ready(): Promise<ShortcutEventBridge> {
  const b = new ShortcutEventBridge();
  await b.setupListeners();
  return b;
}

describe("ShortcutEventBridge", () => {
  it("takes one screenshot for presses 100 ms apart and two for presses 400 ms apart", async () => {
    const b = await ready();
    const shot = vi.fn();
    b.registerScreenshotCallback(shot);
    fake.emit("trigger-screenshot", {});
    await vi.advanceTimersByTimeAsync(100);
    fake.emit("trigger-screenshot", {});
    expect(shot).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(400);
    fake.emit("trigger-screenshot", {});
    expect(shot).toHaveBeenCalledTimes(2);
  });

  it("records the time of a screenshot press without a callback, and logs callback failures", async () => {
    const b = await ready();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.emit("trigger-screenshot", {});
    expect(warn).toHaveBeenCalledWith("Screenshot shortcut triggered but no callback registered.");
    b.registerScreenshotCallback(() => {
      throw new Error("now");
    });
    fake.emit("trigger-screenshot", {});
    expect(error).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(300);
    fake.emit("trigger-screenshot", {});
    expect(error).toHaveBeenCalledWith("Failed to run screenshot shortcut callback:", expect.any(Error));
    b.registerScreenshotCallback(() => Promise.reject(new Error("later")));
    await vi.advanceTimersByTimeAsync(300);
    fake.emit("trigger-screenshot", {});
    await vi.advanceTimersByTimeAsync(0);
    expect(error).toHaveBeenCalledWith("Screenshot shortcut callback failed:", expect.any(Error));
  });

  it("focuses the registered text field 100 ms after the focus event", async () => {
    const b = await ready();
    const input = document.createElement("input");
    document.body.append(input);
    b.registerInputRef(input);
    fake.emit("focus-text-input", {});
    await vi.advanceTimersByTimeAsync(99);
    expect(document.activeElement).not.toBe(input);
    await vi.advanceTimersByTimeAsync(1);
    expect(document.activeElement).toBe(input);
  });

  it("hands over the keys the back end held once a shortcut's event has been acted on", async () => {
    const b = await ready();
    b.registerInputRef(document.createElement("input"));
    b.registerSystemAudioCallback(() => {});
    fake.emit("focus-text-input", {});
    await vi.advanceTimersByTimeAsync(99);
    expect(fake.callsTo("page_takes_keys")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.callsTo("page_takes_keys")).toHaveLength(1);
    fake.emit("toggle-system-audio", {});
    expect(fake.callsTo("page_takes_keys")).toHaveLength(2);
  });

  it("keeps one listener per event when two users set up at once, so a press toggles once", async () => {
    const b = new ShortcutEventBridge();
    await Promise.all([b.setupListeners(), b.setupListeners()]);
    await b.setupListeners();
    for (const e of ["focus-text-input", "start-audio-recording", "trigger-screenshot", "toggle-system-audio", "custom-shortcut-triggered", "shortcut-registration-error"]) {
      expect(fake.listenerCount(e)).toBe(1);
    }
    let running = false;
    b.registerSystemAudioCallback(() => (running = !running));
    fake.emit("toggle-system-audio", {});
    expect(running).toBe(true);
    fake.emit("toggle-system-audio", {});
    expect(running).toBe(false);
  });

  it("routes custom shortcuts, audio recording and registration errors", async () => {
    const b = await ready();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.emit("custom-shortcut-triggered", { action: "say_hi" });
    expect(warn).toHaveBeenCalledWith("No callback registered for custom shortcut: say_hi");
    const hi = vi.fn();
    b.registerCustomShortcutCallback("say_hi", hi);
    fake.emit("custom-shortcut-triggered", { action: "say_hi" });
    expect(hi).toHaveBeenCalledOnce();
    const mic = vi.fn();
    b.registerAudioCallback(mic);
    fake.emit("start-audio-recording", {});
    expect(mic).toHaveBeenCalledOnce();
    const seen: unknown[] = [];
    window.addEventListener("shortcutRegistrationError", (e) => seen.push((e as CustomEvent).detail), { once: true });
    fake.emit("shortcut-registration-error", [["a", "b", "c"]]);
    expect(seen).toEqual([[["a", "b", "c"]]]);
  });
});
