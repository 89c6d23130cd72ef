// The overlay window's page: one row of controls; panels open below it and the window grows.
import { GripVertical, LayoutDashboard } from "lucide-react";
import { useApp } from "../core/app/AppProvider";
import { getPlatform } from "../core/platform";
import { Button } from "../core/ui/button";
import { cn } from "../core/ui/cn";
import { CompactErrorFallback } from "../core/views/ErrorFallback";
import { UpdaterPanel } from "./updater/UpdaterPanel";
import { OverlayInputBar } from "./chat/OverlayInputBar";
import { windows } from "../core/host/commands";
import { ErrorBoundary } from "../core/views/ErrorBoundary";
import { startDrag } from "../core/views/startDrag";
import { Waveform } from "../core/views/Waveform";
import { LiveCallControl } from "./live-call/LiveCallControl";
import { StatusChip } from "./live-call/LiveCallParts";
import { useLiveCall } from "./live-call/useLiveCall";
import { CursorFollower } from "./window/CursorFollower";
import { useOverlayWindowController } from "./window/OverlayWindowController";
import { useFadeOut } from "./window/useFadeOut";
import "./surfaces.css";

// Also in the error card: a failed bar can still be moved out of the way.
function DragHandle() {
  return (
    <Button variant="ghost" size="icon" aria-label="Move window" data-drag-region="" onMouseDown={startDrag} className="cursor-grab">
      <GripVertical />
    </Button>
  );
}

export function OverlayBarFallback({ onReload }: { onReload: () => void }) {
  return <CompactErrorFallback onReload={onReload} dragHandle={<DragHandle />} />;
}

function openDashboard() {
  windows.openDashboard().catch((e) => console.error("Failed to open dashboard:", e));
}

function Bar() {
  const { isHidden } = useOverlayWindowController();
  const customizable = useApp((s) => s.customizable);
  const showDot = customizable.cursor.type === "invisible" && getPlatform() !== "linux";
  const call = useLiveCall();
  const chatRow = useFadeOut(call.capturing);
  return (
    <div
      data-view="OverlayBar"
      data-hidden={isHidden ? "true" : "false"}
      className={cn("flex h-screen w-screen justify-center overflow-hidden", isHidden && "pointer-events-none hidden")}
    >
      <div className="surface-card overlay-base-surface flex h-[54px] w-full items-center gap-2 rounded-xl border px-2">
        <LiveCallControl call={call} />
        {call.capturing && (
          <div data-live-call-row="" className="flex min-w-0 flex-1 items-center gap-2">
            <Waveform isRecording className="h-7 min-w-0 flex-1" />
            <StatusChip setupRequired={call.setupRequired} error={call.error} isProcessing={call.isProcessing} isAIProcessing={call.isAIProcessing} capturing={call.capturing} />
          </div>
        )}
        {/* The chat keeps its state while a call hides its row; its panels go with the row at once,
            as they would cover the call's button, and stay away while the call's panel shows (a call
            that could not start shows its error there). */}
        <div
          data-chat-row={chatRow.displayed ? "shown" : "hidden"}
          className={cn("flex min-w-0 flex-1 items-center gap-2 transition-opacity duration-300", chatRow.faded && "pointer-events-none opacity-0", !chatRow.displayed && "hidden")}
        >
          <OverlayInputBar isHidden={isHidden} panelsHidden={call.capturing || call.isPopoverOpen} />
          <Button variant="ghost" size="icon" title="Open Dev Space" aria-label="Open Dev Space" onClick={openDashboard}>
            <LayoutDashboard />
          </Button>
        </div>
        <UpdaterPanel />
        <DragHandle />
      </div>
      {showDot && <CursorFollower />}
    </div>
  );
}

export function OverlayBar() {
  return (
    <ErrorBoundary fallback={(retry) => <OverlayBarFallback onReload={retry} />}>
      <Bar />
    </ErrorBoundary>
  );
}
