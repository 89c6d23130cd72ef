import { createRoot } from "react-dom/client";
import { windowLabel } from "../core/host";
import { AppProvider } from "../core/app/AppProvider";
import { ThemeProvider } from "../core/theme/ThemeProvider";
import type { ThemeStore } from "../core/theme/store";
import { TooltipProvider } from "../core/ui/tooltip";
import { SelectionOverlay } from "../overlay/SelectionOverlay";
import { AppRouter, preloadRoute } from "./AppRouter";
import { RootErrorBoundary } from "./ErrorBoundary";
import { selectionMonitorIndex } from "./label";
import { preloadBarAfterPaint } from "./preloadBar";
import { installRouteWrapperForAutomation } from "./routeWrapper";

/** `contentAfter`: what the first render waits for besides the page's code (the dashboard's shortcuts). */
export function boot(container: HTMLElement, theme?: ThemeStore, contentAfter: Promise<unknown> = Promise.resolve()): void {
  // Driver scripts (tests, benchmarks) reach the engines in every window; a normal run loads nothing.
  if (typeof navigator !== "undefined" && navigator.webdriver) void import("./engineAutomation");
  const label = windowLabel();
  const root = createRoot(container);
  const monitor = selectionMonitorIndex(label);
  if (monitor !== undefined) {
    root.render(
      <RootErrorBoundary>
        <SelectionOverlay monitorIndex={monitor} />
      </RootErrorBoundary>,
    );
    return;
  }
  // The first render waits for the page's code, so it shows the page at once instead of
  // an empty fallback; a page that fails to load falls to the lazy path and its error.
  const app = (
    <RootErrorBoundary>
      <ThemeProvider store={theme}>
        <AppProvider>
          <TooltipProvider delayDuration={300}>
            <AppRouter />
          </TooltipProvider>
        </AppProvider>
      </ThemeProvider>
    </RootErrorBoundary>
  );
  void Promise.all([preloadRoute(window.location.pathname), installRouteWrapperForAutomation(label), contentAfter]).then(() => {
    root.render(app);
    if (label === "dashboard") preloadBarAfterPaint();
  });
}
