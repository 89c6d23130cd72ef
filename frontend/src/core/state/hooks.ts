import { useEffect, useState, useSyncExternalStore } from "react";
import type { Store } from "./store";

type Readable<S> = Pick<Store<S & object>, "getState" | "subscribe">;

export function useStore<S extends object>(store: Readable<S>): S {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}

/**
 * One slice of a store: the caller re-renders only when that slice changes. The selector must
 * answer a value held in the state (not a new object per call), or every change re-renders.
 */
export function useSelector<S extends object, T>(store: Readable<S>, select: (state: S) => T): T {
  const read = () => select(store.getState());
  return useSyncExternalStore(store.subscribe, read, read);
}

export type StateOf<C> = C extends Store<infer S> ? S : never;

/** One controller per mounted view, started on mount and stopped on unmount, with its state. */
// any: the bound only says "some store"; StateOf infers its state type.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function useController<C extends Store<any>>(create: () => C): [StateOf<C>, C] {
  const [controller] = useState(create);
  const state = useStore(controller) as StateOf<C>;
  useEffect(() => {
    controller.start();
    return () => controller.stop();
  }, [controller]);
  return [state, controller];
}
