import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFake, settle } from "../../../tests/unit/helpers";
import { AppProvider, useApp, useAppStore } from "../app/AppProvider";
import { AppStore } from "../app/store";
import { MemoryStorageGroup } from "../settings/storage";
import { useController, useSelector } from "./hooks";
import { Store } from "./store";

interface S {
  count: number;
  label: string;
  items: string[];
}

class Probe extends Store<S> {
  ran: string[] = [];
  constructor() {
    super({ count: 0, label: "a", items: [] });
  }
  patch(p: Partial<S>) {
    this.update(p);
  }
  schedule(ms: number, name: string) {
    return this.later(ms, () => this.ran.push(name));
  }
  repeat(ms: number, name: string) {
    return this.every(ms, () => this.ran.push(name));
  }
  nextFrame(name: string) {
    return this.frame(() => this.ran.push(name));
  }
  get currentSignal() {
    return this.signal;
  }
  undoOnStop(...names: string[]) {
    this.onStop(...names.map((n) => () => this.ran.push(`undo ${n}`)));
  }
  get isStarted() {
    return this.started;
  }
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("store base", () => {
  const items = ["x"];
  it.each([
    ["an empty patch", 0, {}],
    ["the same number", 0, { count: 0 }],
    ["an equal but new list (identity counts)", 1, { items: [] }],
    ["a new number", 1, { count: 1 }],
    ["one key new, one the same", 1, { count: 0, label: "b" }],
  ] as [string, number, Partial<S>][])("%s notifies %i time(s)", (_, times, patch) => {
    const p = new Probe();
    const heard = vi.fn();
    p.subscribe(heard);
    const before = p.getState();
    p.patch(patch);
    expect(heard).toHaveBeenCalledTimes(times);
    if (times === 0) expect(p.getState()).toBe(before);
  });

  it("keeps an unchanged key's value and identity, and a repeated patch is quiet", () => {
    const p = new Probe();
    p.patch({ items });
    const heard = vi.fn();
    p.subscribe(heard);
    p.patch({ items, count: 2 });
    p.patch({ items, count: 2 });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(p.getState().items).toBe(items);
  });

  it("drops pending timers and runs each clean-up once on stop; a cancelled timer never fires", () => {
    vi.useFakeTimers();
    const p = new Probe();
    expect(p.isStarted).toBe(false);
    p.undoOnStop("first", "second");
    expect(p.isStarted).toBe(true);
    p.schedule(10, "early");
    const cancel = p.schedule(10, "cancelled");
    p.schedule(1000, "late");
    cancel();
    vi.advanceTimersByTime(10);
    expect(p.ran).toEqual(["early"]);
    p.stop();
    expect(p.ran).toEqual(["early", "undo first", "undo second"]);
    expect(p.isStarted).toBe(false);
    vi.advanceTimersByTime(5000);
    p.stop();
    expect(p.ran).toEqual(["early", "undo first", "undo second"]);
  });

  it("repeats, frames and the signal end with stop, and the next start has a live signal", () => {
    vi.useFakeTimers();
    const p = new Probe();
    const first = p.currentSignal;
    p.repeat(10, "tick");
    const cancelTock = p.repeat(10, "tock");
    p.nextFrame("painted");
    p.nextFrame("cancelled frame")();
    vi.advanceTimersByTime(20);
    cancelTock();
    vi.advanceTimersByTime(10);
    expect(p.ran.filter((r) => r === "tick")).toHaveLength(3);
    expect(p.ran.filter((r) => r === "tock")).toHaveLength(2);
    expect(p.ran).toContain("painted");
    expect(p.ran).not.toContain("cancelled frame");
    p.nextFrame("after stop");
    expect(first.aborted).toBe(false);
    p.stop();
    const ran = [...p.ran];
    vi.advanceTimersByTime(1000);
    expect(p.ran).toEqual(ran);
    expect(first.aborted).toBe(true);
    expect(p.currentSignal.aborted).toBe(false);
    p.stop();
    expect(p.currentSignal).not.toBe(first);
  });

  it("a mounted controller is started, and stopped with its timers when the view goes", () => {
    vi.useFakeTimers();
    const p = new Probe();
    const start = vi.spyOn(p, "start").mockImplementation(() => {
      p.schedule(100, "after unmount");
      p.undoOnStop("view");
    });
    function View() {
      const [state] = useController(() => p);
      return <span>{state.count}</span>;
    }
    const view = render(<View />);
    expect(start).toHaveBeenCalledTimes(1);
    act(() => p.patch({ count: 3 }));
    expect(view.container.textContent).toBe("3");
    view.unmount();
    vi.advanceTimersByTime(1000);
    expect(p.ran).toEqual(["undo view"]);
  });
});

describe("selector hook", () => {
  it("re-renders only the consumers whose slice changed", () => {
    const p = new Probe();
    const renders = { count: 0, label: 0 };
    function Count() {
      renders.count++;
      return <span>{useSelector(p, (s) => s.count)}</span>;
    }
    function Label() {
      renders.label++;
      return <span>{useSelector(p, (s) => s.label)}</span>;
    }
    const view = render(
      <>
        <Count />
        <Label />
      </>,
    );
    act(() => p.patch({ count: 1 }));
    act(() => p.patch({ count: 1 }));
    expect(renders).toEqual({ count: 2, label: 1 });
    act(() => p.patch({ label: "b" }));
    expect(renders).toEqual({ count: 2, label: 2 });
    expect(view.container.textContent).toBe("1b");
  });

  it("over the settings store: a setting's consumers re-render, the others and a deep-equal write stay quiet", async () => {
    installFake({ label: "main" });
    vi.spyOn(console, "debug").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const store = new AppStore({ storage: new MemoryStorageGroup().window(), label: "main", platform: () => "Linux", root: () => null });
    const renders = { images: 0, shot: 0 };
    let actions: AppStore | undefined;
    function Images() {
      renders.images++;
      actions = useAppStore();
      return <span>{String(useApp((s) => s.supportsImages))}</span>;
    }
    function Shot() {
      renders.shot++;
      return <span>{useApp((s) => s.screenshotConfiguration.mode)}</span>;
    }
    const view = render(
      <AppProvider store={store}>
        <Images />
        <Shot />
      </AppProvider>,
    );
    await act(() => settle());
    const settled = { ...renders };
    act(() => actions!.setSupportsImages(!store.getState().supportsImages));
    expect(renders).toEqual({ images: settled.images + 1, shot: settled.shot });
    act(() => actions!.setScreenshotConfiguration({ ...store.getState().screenshotConfiguration }));
    expect(renders).toEqual({ images: settled.images + 1, shot: settled.shot });
    act(() => actions!.setScreenshotConfiguration({ ...store.getState().screenshotConfiguration, mode: "auto" }));
    expect(renders).toEqual({ images: settled.images + 1, shot: settled.shot + 1 });
    expect(view.container.textContent).toBe(`${store.getState().supportsImages}auto`);
    view.unmount();
  });
});
