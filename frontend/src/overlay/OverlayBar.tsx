// The overlay window's page: one row of controls; panels open below it and the window grows.
import { GripVertical, LayoutDashboard } from "lucide-react";
import { Component, type ErrorInfo, type MouseEvent, type ReactNode } from "react";
import { reportError } from "../boot/errorReporting";
import { useApp } from "../core/app/AppProvider";
import { appWindow } from "../core/host";
import { getPlatform } from "../core/platform";
import { Button } from "../core/ui/button";
import { cn } from "../core/ui/cn";
import { CompactErrorFallback } from "../dashboard/ErrorFallback";
import { UpdaterPanel } from "../dashboard/settings/updater/UpdaterPanel";
import { OverlayInputBar } from "./chat/OverlayInputBar";
import { windows } from "../core/host/commands";
import { CursorFollower } from "./window/CursorFollower";
import { useOverlayWindowController } from "./window/OverlayWindowController";

class BarBoundary extends Component<{ children: ReactNode }, { failed: boolean; resetKey: string }> {
  state = { failed: false, resetKey: "app-error" };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: Error, info: ErrorInfo) {
    reportError(error, { handled: true, componentStack: info.componentStack ?? undefined });
  }
  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <CompactErrorFallback
        onReload={() => {
          console.log("Reset");
          this.setState({ failed: false });
        }}
      />
    );
  }
}

function startDrag(e: MouseEvent) {
  if (e.button !== 0) return;
  appWindow.startDragging().catch((err) => console.error("Failed to start dragging:", err));
}

function openDashboard() {
  windows.openDashboard().catch((e) => console.error("Failed to open dashboard:", e));
}

function Bar() {
  const { isHidden } = useOverlayWindowController();
  const { customizable } = useApp();
  const showDot = customizable.cursor.type === "invisible" && getPlatform() !== "linux";
  return (
    <div
      data-view="OverlayBar"
      data-hidden={isHidden ? "true" : "false"}
      className={cn("flex h-screen w-screen justify-center overflow-hidden", isHidden && "pointer-events-none hidden")}
    >
      <div className="surface-card flex h-[54px] w-full items-center gap-2 rounded-xl border px-2">
        <div className="flex min-w-0 flex-1 items-center gap-2">
          <OverlayInputBar isHidden={isHidden} />
          <UpdaterPanel />
          <Button variant="ghost" size="icon" title="Open Dev Space" aria-label="Open Dev Space" onClick={openDashboard}>
            <LayoutDashboard />
          </Button>
        </div>
        <Button variant="ghost" size="icon" aria-label="Move window" data-drag-region="" onMouseDown={startDrag} className="cursor-grab">
          <GripVertical />
        </Button>
      </div>
      {showDot && <CursorFollower />}
    </div>
  );
}

export function OverlayBar() {
  return (
    <BarBoundary>
      <Bar />
    </BarBoundary>
  );
}
