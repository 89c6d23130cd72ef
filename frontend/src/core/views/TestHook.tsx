import type { ReactNode } from "react";
import { browserStorage, type SettingsStorage } from "../settings/storage";

declare global {
  interface Window {
    /** Set only by the page tests, to make one view fail while rendering. */
    __HALVORA_TEST__?: { renderError?: string };
  }
}

/** Throws while rendering when the page tests asked this view to fail; otherwise renders its children. */
export function TestHook({ name, children }: { name: string; children: ReactNode }) {
  if (typeof window !== "undefined" && window.__HALVORA_TEST__?.renderError === name) throw new Error(`${name} failed to render`);
  return <>{children}</>;
}

/** A route's element wrapped in its view's test hook. */
export function hooked(name: string, element: ReactNode): ReactNode {
  return <TestHook name={name}>{element}</TestHook>;
}

/**
 * Where the end-to-end tests hold back the first render of windows' pages (a comma-separated list
 * of labels, written from another window), so that what another window does meanwhile comes
 * first for certain: a page that loads on the same click usually wins that race.
 */
export const HOLD_START_KEY = "Halvora-e2e-hold-start";

/** Resolves once the tests do not hold the page of window `label`: at once when they never did. */
export function startReleased(label: string, storage: SettingsStorage = browserStorage): Promise<void> {
  const held = () => (storage.getItem(HOLD_START_KEY) ?? "").split(",").includes(label);
  if (!held()) return Promise.resolve();
  return new Promise((resolve) => {
    const release = () => {
      if (held()) return;
      off();
      resolve();
    };
    const off = storage.subscribe((key) => {
      if (key === HOLD_START_KEY) release();
    });
    release(); // released between the first look and the subscription
  });
}
