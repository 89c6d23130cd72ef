declare global {
  interface Window {
    /** Set only by the page tests, to make one view fail while rendering. */
    __HALVORA_TEST__?: { renderError?: string };
  }
}

/** Stand-in for a view that is not built yet; names the view so a window shows where it is. */
export function RoutePlaceholder({ name }: { name: string }) {
  if (typeof window !== "undefined" && window.__HALVORA_TEST__?.renderError === name) throw new Error(`${name} failed to render`);
  return (
    <div data-view={name} className="p-4 text-sm text-muted-foreground">
      {name}
    </div>
  );
}
