// Base of the pages' plain-class controllers: one state object, replaced on every change.
import { useEffect, useState, useSyncExternalStore } from "react";

export class Controller<S extends object> {
  private listeners = new Set<() => void>();
  protected state: S;

  constructor(initial: S) {
    this.state = initial;
  }

  getState = (): S => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  protected set(patch: Partial<S>): void {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }

  /** Called when the view mounts; the answer is called when it unmounts. */
  start(): void | (() => void) {}
}

/** One controller per mounted view, started on mount, with its state as a React value. */
export type StateOf<C> = C extends Controller<infer S> ? S : never;

// any: the bound only says "some controller"; StateOf infers its state type.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function useController<C extends Controller<any>>(create: () => C): [StateOf<C>, C] {
  const [controller] = useState(create);
  const state = useSyncExternalStore(controller.subscribe, controller.getState) as StateOf<C>;
  useEffect(() => {
    const stop = controller.start();
    return typeof stop === "function" ? stop : undefined;
  }, [controller]);
  return [state, controller];
}
