import type { ReactNode } from "react";

// What each route's element is wrapped in. A normal run wraps in nothing; a driven run
// (page tests) installs the test hook first, so its code stays out of the product's path.
type RouteWrapper = (name: string, element: ReactNode) => ReactNode;

let wrapper: RouteWrapper = (_name, element) => element;

export function wrapRoute(name: string, element: ReactNode): ReactNode {
  return wrapper(name, element);
}

/**
 * Loads the test hook when a driver runs the page; resolves once it wraps every route and the
 * tests do not hold the page of window `label` back, never rejects.
 */
export function installRouteWrapperForAutomation(label: string): Promise<void> {
  if (typeof navigator === "undefined" || !navigator.webdriver) return Promise.resolve();
  return import("../core/views/TestHook").then(
    (m) => {
      wrapper = m.hooked;
      return m.startReleased(label);
    },
    () => undefined,
  );
}
