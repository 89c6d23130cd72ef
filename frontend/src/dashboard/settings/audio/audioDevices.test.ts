import { afterEach, describe, expect, it, vi } from "vitest";
import type { SelectedAudioDevices } from "../../../core/settings/readers";
import { AudioDevicesController, CHANGED_NOTICE_MS, type AudioDevice } from "./audioDevices";

const mic = (id: string): AudioDevice => ({ id, name: `Mic ${id}`, is_default: id === "a" });

function devices() {
  let selected: SelectedAudioDevices = { input: { id: "a", name: "Mic a" }, output: { id: "", name: "" } };
  const c = new AudioDevicesController({
    listInputs: async () => [mic("a"), mic("b")],
    listOutputs: async () => [],
    selected: () => selected,
    setSelected: (d) => (selected = d),
    store: () => {},
  });
  return { c, selected: () => selected };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("audio device choice", () => {
  it("stores a pick and shows the notice for its time; a second pick does not extend it", async () => {
    vi.useFakeTimers();
    const { c, selected } = devices();
    await c.load();
    c.choose("input", "b");
    expect(selected().input).toEqual({ id: "b", name: "Mic b" });
    expect(c.getState().changed.input).toBe(true);
    vi.advanceTimersByTime(CHANGED_NOTICE_MS - 1);
    c.choose("input", "a");
    vi.advanceTimersByTime(1);
    expect(c.getState().changed.input).toBe(false);
    expect(selected().input.id).toBe("a");
  });

  it("drops the notice's timer on stop", async () => {
    vi.useFakeTimers();
    const { c } = devices();
    await c.load();
    c.choose("input", "b");
    c.stop();
    vi.advanceTimersByTime(CHANGED_NOTICE_MS);
    expect(c.getState().changed.input).toBe(true);
  });
});
