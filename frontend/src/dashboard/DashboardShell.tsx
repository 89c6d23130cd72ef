import { Outlet } from "react-router-dom";
import { ErrorBoundary } from "../core/views/ErrorBoundary";
import { startDrag } from "../core/views/startDrag";
import { DashboardSidebar } from "./DashboardSidebar";
import { ErrorFallback } from "../core/views/ErrorFallback";
import { ShortcutFailureNotice } from "./ShortcutFailureNotice";

export function DashboardShell() {
  return (
    <ErrorBoundary fallback={<ErrorFallback />}>
      <div className="relative flex h-full w-full bg-background text-foreground">
        <div className="absolute inset-x-0 top-0 z-40 h-10" data-drag-region="" data-testid="drag-region" onMouseDown={startDrag} />
        <DashboardSidebar />
        {/* The page area starts below the drag strip, as the sidebar does, so the strip covers no header. */}
        <main className="mt-10 min-w-0 flex-1 overflow-hidden px-8 pt-8">
          <Outlet />
        </main>
        <ShortcutFailureNotice />
      </div>
    </ErrorBoundary>
  );
}
