import type { ReactNode } from "react";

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
