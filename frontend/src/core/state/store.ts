// Base of every plain-class state holder (controllers, the settings and theme stores). Views read
// it through the hooks in ./hooks; the store owns its timers and clean-ups, so stop frees them all.

type Listener = () => void;

/** Where a controller reads state it does not own (the window's settings), at the moment it needs it. */
export interface StateSource<S> {
  getState(): S;
}
type Cleanup = () => void;

export class Store<S extends object> {
  private readonly listeners = new Set<Listener>();
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private readonly intervals = new Set<ReturnType<typeof setInterval>>();
  private readonly frames = new Set<number>();
  private aborter = new AbortController();
  private cleanups: Cleanup[] = [];

  constructor(protected state: S) {}

  getState = (): S => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Whether two values of one key count as the same; a patch of same values notifies no one. */
  protected same(a: unknown, b: unknown): boolean {
    return Object.is(a, b);
  }

  /** Applies the keys that changed; unchanged ones keep their identity, so selectors stay quiet. */
  protected update(patch: Partial<S>): void {
    let next: S | undefined;
    for (const k of Object.keys(patch) as (keyof S)[]) {
      if (this.same(this.state[k], patch[k])) continue;
      next ??= { ...this.state };
      next[k] = patch[k] as S[keyof S];
    }
    if (!next) return;
    this.state = next;
    this.notify();
  }

  protected notify(): void {
    for (const l of [...this.listeners]) l();
  }

  /** Runs `fn` after `ms` unless the store stops first; the answer cancels it. */
  protected later(ms: number, fn: () => void): () => void {
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    this.timers.add(t);
    return () => {
      clearTimeout(t);
      this.timers.delete(t);
    };
  }

  /** Runs `fn` every `ms` until the store stops; the answer ends it sooner. */
  protected every(ms: number, fn: () => void): () => void {
    const t = setInterval(fn, ms);
    this.intervals.add(t);
    return () => {
      clearInterval(t);
      this.intervals.delete(t);
    };
  }

  /** Runs `fn` before the next paint unless the store stops first; the answer cancels it. */
  protected frame(fn: () => void): () => void {
    const id = requestAnimationFrame(() => {
      this.frames.delete(id);
      fn();
    });
    this.frames.add(id);
    return () => {
      cancelAnimationFrame(id);
      this.frames.delete(id);
    };
  }

  /** Aborted by the next stop: work begun now reads it to learn its answer is no longer wanted. */
  protected get signal(): AbortSignal {
    return this.aborter.signal;
  }

  /** Registers work to undo on the next stop (a subscription, a listener). */
  protected onStop(...cleanups: Cleanup[]): void {
    this.cleanups.push(...cleanups);
  }

  /** Some clean-up is registered: the store was started and has not stopped since. */
  protected get started(): boolean {
    return this.cleanups.length > 0;
  }

  /** Called when the view mounts. */
  start(): void {}

  /** Called when the view unmounts: pending timers are dropped, the signal aborts and the clean-ups run. */
  stop(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    for (const t of this.intervals) clearInterval(t);
    this.intervals.clear();
    for (const id of this.frames) cancelAnimationFrame(id);
    this.frames.clear();
    // The next start gets a signal of its own.
    this.aborter.abort();
    this.aborter = new AbortController();
    for (const c of this.cleanups.splice(0)) c();
  }
}
