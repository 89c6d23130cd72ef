// The one place that touches the shell's bridge object. Everything else imports from "@/core/host".

export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void;

export interface HalvoraBridge {
  label: string;
  /** When this run of the program began, in ms since the epoch. */
  startedAt?: number;
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: HostEvent) => void): Promise<() => Promise<void> | void>;
  /** Registers work the program waits for, bounded, before it ends; answers its removal. */
  beforeExit?(work: () => unknown): () => void;
}

declare global {
  interface Window {
    __HALVORA__?: HalvoraBridge;
  }
}

// After a reload, code of the page that was there before can still run (a reply it waited for
// comes in), and `window` then names the new page while `document` is still the old one. Such
// code must not reach the new page's bridge: it would listen to the new page's events and act
// on them, drawing panels into the new page, so the window would hold two pages at once.
function bridge(): HalvoraBridge | undefined {
  if (typeof window === "undefined" || (typeof document !== "undefined" && window.document !== document)) return undefined;
  return window.__HALVORA__;
}

/** The label of the window this page runs in ("main", "dashboard", "capture-overlay-0", ...); "" outside the shell. */
export function windowLabel(): string {
  const label = bridge()?.label;
  return typeof label === "string" ? label : "";
}

/** When this run of the program began (ms since the epoch, as `Date.now()`); undefined outside the shell. */
export function runStartedAt(): number | undefined {
  const at = bridge()?.startedAt;
  return typeof at === "number" && Number.isFinite(at) ? at : undefined;
}

/**
 * `work` runs when the program is about to end (its quit, a termination signal), which waits for
 * the promise it answers, a couple of seconds at most: for a save that is due in a moment.
 */
export function beforeExit(work: () => unknown): Unlisten {
  const off = bridge()?.beforeExit?.(work);
  return () => off?.();
}

function asError(e: unknown): Error {
  if (e instanceof Error) return e;
  return new Error(typeof e === "string" ? e : JSON.stringify(e));
}

/** Calls a command; rejects with an Error whose message is the command's error text. */
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) throw new Error(`Command ${name} is not available`);
  try {
    return (await b.invoke(name, args)) as T;
  } catch (e) {
    throw asError(e);
  }
}

/** Subscribes to a back-end event; resolves with a function that ends the subscription. */
export async function listen<T = unknown>(event: string, handler: (e: HostEvent<T>) => void): Promise<Unlisten> {
  const b = bridge();
  if (!b) throw new Error("Command plugin:event|listen is not available");
  let active = true;
  let off: (() => Promise<void> | void) | undefined;
  try {
    off = await b.listen(event, (e) => {
      if (active) handler(e as HostEvent<T>);
    });
  } catch (e) {
    throw asError(e);
  }
  return () => {
    if (!active) return;
    active = false;
    Promise.resolve()
      .then(() => off?.())
      .catch((e) => console.error("Failed to unlisten:", e));
  };
}

/**
 * Subscribes and hands back a synchronous cleanup, for effects: a cleanup that runs before the
 * subscription settles still ends it.
 */
export function listenEffect<T = unknown>(event: string, handler: (e: HostEvent<T>) => void, onError?: (e: unknown) => void): Unlisten {
  let stopped = false;
  let off: Unlisten | undefined;
  listen<T>(event, (e) => {
    if (!stopped) handler(e);
  }).then(
    (u) => {
      if (stopped) u();
      else off = u;
    },
    (e) => (onError ? onError(e) : console.error(`Failed to listen to ${event}:`, e)),
  );
  return () => {
    stopped = true;
    off?.();
  };
}
