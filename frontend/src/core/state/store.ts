// Base of every plain-class state holder (controllers, the settings and theme stores). Views read
// it through the hooks in ./hooks; the store owns its timers and clean-ups, so stop frees them all.

import { type Cancel, Timers } from "./timers";

type Listener = () => void;

/** Where a controller reads state it does not own (the window's settings), at the moment it needs it. */
export interface StateSource<S> {
  getState(): S;
}
type Cleanup = () => void;

export class Store<S extends object> {
  private readonly listeners = new Set<Listener>();
  private readonly timers = new Timers();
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
  protected later(ms: number, fn: () => void): Cancel {
    return this.timers.later(ms, fn);
  }

  /** Runs `fn` every `ms` until the store stops; the answer ends it sooner. */
  protected every(ms: number, fn: () => void): Cancel {
    return this.timers.every(ms, fn);
  }

  /** Runs `fn` before the next paint unless the store stops first; the answer cancels it. */
  protected frame(fn: () => void): Cancel {
    return this.timers.frame(fn);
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
    this.timers.cancelAll();
    // The next start gets a signal of its own.
    this.aborter.abort();
    this.aborter = new AbortController();
    for (const c of this.cleanups.splice(0)) c();
  }
}
