import type { ReactNode } from "react";

// What each route's element is wrapped in. A normal run wraps in nothing; a driven run
// (page tests) installs the test hook first, so its code stays out of the product's path.
type RouteWrapper = (name: string, element: ReactNode) => ReactNode;

let wrapper: RouteWrapper = (_name, element) => element;

export function wrapRoute(name: string, element: ReactNode): ReactNode {
  return wrapper(name, element);
}

/** Loads the test hook when a driver runs the page; resolves once it wraps every route, never rejects. */
export function installRouteWrapperForAutomation(): Promise<void> {
  if (typeof navigator === "undefined" || !navigator.webdriver) return Promise.resolve();
  return import("../core/views/TestHook").then(
    (m) => {
      wrapper = m.hooked;
    },
    () => undefined,
  );
}
