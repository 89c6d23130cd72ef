import { describe, expect, it, vi } from "vitest";
import { MemoryStorageGroup } from "../settings/storage";
import { ThemeStore, blurFor, opacityFor } from "./store";

function fakeQuery(matches: boolean) {
  const listeners = new Set<() => void>();
  const q = {
    matches,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
    set(v: boolean) {
      q.matches = v;
      for (const l of [...listeners]) l();
    },
    listeners,
  };
  return q;
}

function make(storage = new MemoryStorageGroup().window(), dark = false) {
  const root = document.createElement("html");
  const q = fakeQuery(dark);
  const store = new ThemeStore({ storage, root: () => root, darkQuery: () => q as unknown as MediaQueryList });
  store.start();
  const vars = () => ({
    classes: [...root.classList],
    opacity: root.style.getPropertyValue("--opacity"),
    blur: root.style.getPropertyValue("--backdrop-blur"),
  });
  return { store, root, q, vars, storage };
}

describe("theme variables", () => {
  it.each([
    [0, "1", "none"],
    [10, "0.9", "blur(12px)"],
    [55, "0.45", "blur(12px)"],
    [100, "0", "blur(12px)"],
    [250, "0", "blur(12px)"],
    [-3, "1", "none"],
  ])("transparency %d gives opacity %s and %s", (t, opacity, blur) => {
    expect(opacityFor(t)).toBe(opacity);
    expect(blurFor(t)).toBe(blur);
  });

  it("empty storage: dark, 0.9, blur", () => {
    expect(make().vars()).toEqual({ classes: ["dark"], opacity: "0.9", blur: "blur(12px)" });
  });

  it("stores and applies the theme and transparency", () => {
    const { store, vars, storage } = make();
    store.setTheme("light");
    store.onSetTransparency(0);
    expect(vars()).toEqual({ classes: ["light"], opacity: "1", blur: "none" });
    expect(storage.getItem("theme")).toBe("light");
    expect(storage.getItem("transparency")).toBe("0");
    store.onSetTransparency(140);
    expect(storage.getItem("transparency")).toBe("100");
  });

  it("system follows the operating-system preference until the theme changes", () => {
    const { store, q, vars } = make(undefined, true);
    store.setTheme("system");
    expect(vars().classes).toEqual(["dark"]);
    q.set(false);
    expect(vars().classes).toEqual(["light"]);
    expect(store.getState().isSystemThemeDark).toBe(false);
    store.setTheme("dark");
    expect(q.listeners.size).toBe(0);
    q.set(false);
    expect(vars().classes).toEqual(["dark"]);
  });

  it("follows the other window; a value that is no number falls back", async () => {
    const group = new MemoryStorageGroup();
    const { vars, store } = make(group.window());
    const other = group.window();
    other.setItem("theme", "light");
    other.setItem("transparency", "30");
    await vi.waitFor(() => expect(vars()).toEqual({ classes: ["light"], opacity: "0.7", blur: "blur(12px)" }));
    other.setItem("transparency", "lots");
    await vi.waitFor(() => expect(store.getState().transparency).toBe(10));
    other.setItem("theme", "purple");
    // Changes arrive in order: once the next one is in, the unknown theme was heard and left out.
    other.setItem("transparency", "40");
    await vi.waitFor(() => expect(store.getState().transparency).toBe(40));
    expect(store.getState().theme).toBe("light");
  });

  it("two windows do not echo each other's writes", async () => {
    const group = new MemoryStorageGroup();
    const a = make(group.window());
    const b = make(group.window());
    a.store.setTheme("light");
    await vi.waitFor(() => expect(b.vars().classes).toEqual(["light"]));
    expect(group.writes.length).toBe(1);
  });
});
