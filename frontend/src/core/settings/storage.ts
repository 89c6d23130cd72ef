// Settings storage shared by the windows. The browser form is local storage with its change
// events; tests use an in-memory group where a write in one "window" reaches the others.

export type StorageListener = (key: string | null, newValue: string | null) => void;

export interface SettingsStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  /** Changes made by other windows; the writing window gets none of its own. */
  subscribe(listener: StorageListener): () => void;
}

function areaOrNull(name: "localStorage" | "sessionStorage"): Storage | null {
  try {
    return typeof window !== "undefined" && window[name] ? window[name] : null;
  } catch {
    return null;
  }
}
const localStorageOrNull = () => areaOrNull("localStorage");

/** Reads answer null when the area is missing or fails; writes never throw. */
function safeArea(area: () => Storage | null): Omit<SettingsStorage, "subscribe"> {
  return {
    getItem(key) {
      try {
        return area()?.getItem(key) ?? null;
      } catch {
        return null;
      }
    },
    setItem(key, value) {
      try {
        area()?.setItem(key, value);
      } catch {
        /* storage full or unavailable: the write is lost */
      }
    },
    removeItem(key) {
      try {
        area()?.removeItem(key);
      } catch {
        /* unavailable */
      }
    },
  };
}

export const browserStorage: SettingsStorage = {
  ...safeArea(localStorageOrNull),
  subscribe(listener) {
    if (typeof window === "undefined") return () => {};
    const onStorage = (e: StorageEvent) => {
      if (e.storageArea && e.storageArea !== localStorageOrNull()) return;
      listener(e.key, e.newValue);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  },
};

/** This window's own storage: it outlives a reload of the page, not the run, and no other window sees it. */
export const windowSessionStorage: Omit<SettingsStorage, "subscribe"> = safeArea(() => areaOrNull("sessionStorage"));

/** Several windows over one in-memory storage; for tests. */
export class MemoryStorageGroup {
  readonly data = new Map<string, string>();
  readonly writes: { window: number; key: string; value: string | null }[] = [];
  private windows: { id: number; listeners: Set<StorageListener> }[] = [];
  private queue: (() => void)[] = [];
  private flushing = false;
  /** When true, change events are delivered on a later task, as browsers do. */
  constructor(private readonly async = true) {}

  window(): SettingsStorage {
    const me = { id: this.windows.length, listeners: new Set<StorageListener>() };
    this.windows.push(me);
    const notify = (key: string, value: string | null) => {
      for (const w of this.windows) {
        if (w === me) continue;
        for (const l of w.listeners) {
          if (this.async) this.schedule(() => l(key, value));
          else l(key, value);
        }
      }
    };
    return {
      getItem: (key) => this.data.get(key) ?? null,
      setItem: (key, value) => {
        const old = this.data.get(key) ?? null;
        this.data.set(key, value);
        this.writes.push({ window: me.id, key, value });
        if (old !== value) notify(key, value);
      },
      removeItem: (key) => {
        const had = this.data.has(key);
        this.data.delete(key);
        this.writes.push({ window: me.id, key, value: null });
        if (had) notify(key, null);
      },
      subscribe: (l) => {
        me.listeners.add(l);
        return () => me.listeners.delete(l);
      },
    };
  }

  private schedule(fn: () => void) {
    this.queue.push(fn);
    if (this.flushing) return;
    this.flushing = true;
    setTimeout(() => {
      this.flushing = false;
      const q = this.queue.splice(0);
      for (const f of q) f();
    }, 0);
  }
}
