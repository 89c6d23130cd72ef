import { Component, type ErrorInfo, type ReactNode } from "react";
import { Outlet } from "react-router-dom";
import { appWindow } from "../core/host";
import { reportError } from "../core/errorReporting";
import { DashboardSidebar } from "./DashboardSidebar";
import { ErrorFallback } from "./ErrorFallback";

class ShellBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: Error, info: ErrorInfo) {
    reportError(error, { handled: true, componentStack: info.componentStack ?? undefined });
  }
  render() {
    return this.state.failed ? <ErrorFallback /> : this.props.children;
  }
}

function startDrag(e: React.MouseEvent) {
  if (e.button !== 0) return;
  appWindow.startDragging().catch((err) => console.error("Failed to start dragging:", err));
}

export function DashboardShell() {
  return (
    <ShellBoundary>
      <div className="relative flex h-full w-full bg-background text-foreground">
        <div className="absolute inset-x-0 top-0 z-40 h-10" data-drag-region="" data-testid="drag-region" onMouseDown={startDrag} />
        <DashboardSidebar />
        <main className="min-w-0 flex-1 overflow-hidden px-8 pt-8">
          <Outlet />
        </main>
      </div>
    </ShellBoundary>
  );
}
