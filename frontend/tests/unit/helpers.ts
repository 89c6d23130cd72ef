import type { ProviderSelection } from "../../src/core/providers/types";
import { FakeHost, type FakeHostOptions } from "../../src/core/host/fake";

/** Lets queued promise callbacks and storage events run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}

/** Resolves after the microtasks queued so far: for code that promises to act in a microtask it queued. */
export const afterQueuedMicrotasks = (): Promise<void> => new Promise((resolve) => queueMicrotask(resolve));

export function installFake(options?: FakeHostOptions): FakeHost {
  return new FakeHost(options).install();
}

/** No provider chosen, as a page that has none selected passes it. */
export const EMPTY_SELECTION: ProviderSelection = Object.freeze({ provider: "", variables: Object.freeze({}) as Record<string, string> });
