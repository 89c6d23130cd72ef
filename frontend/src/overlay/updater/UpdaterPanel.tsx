import { CheckCircle2, Download } from "lucide-react";
import { opener } from "../../core/host";
import { Button } from "../../core/ui/button";
import { Popover, PopoverAnchor, PopoverContent } from "../../core/ui/popover";
import { Spinner } from "../../core/ui/spinner";
import { Tooltip, TooltipContent, TooltipTrigger } from "../../core/ui/tooltip";
import { LazyMarkdownRenderer as MarkdownRenderer } from "../../core/views/LazyMarkdown";
import { useController } from "../../core/state/hooks";
import { useWindowResizer } from "../window/WindowResizer";
import { UpdaterController, updaterHost, type UpdaterState } from "./updater";

function mainLabel(s: UpdaterState) {
  switch (s.status) {
    case "downloading":
      return (
        <>
          Downloading... {s.progress.percentage}% <Spinner />
        </>
      );
    case "installing":
      return (
        <>
          Installing... <Spinner />
        </>
      );
    case "ready":
      return s.restartOverdue ? (
        <>
          <CheckCircle2 /> Installed - restart Halvora to finish
        </>
      ) : (
        <>
          <CheckCircle2 /> Ready - Restarting...
        </>
      );
    default:
      return (
        <>
          <Download /> Download &amp; Install Update
        </>
      );
  }
}

export function UpdaterPanel({ controller: given }: { controller?: UpdaterController } = {}) {
  // The panel's height goes through the overlay's resizer, so an open chat or live-call panel
  // keeps the window tall when this one closes.
  const resizer = useWindowResizer();
  const [state, controller] = useController(() => given ?? new UpdaterController({ ...updaterHost, resizeWindow: resizer.resizeWindow }));
  if (state.status === "uptodate" || state.status === "error") return null;
  const label = `Update available: ${state.update?.version ?? ""}`;
  const body = state.update?.body?.trim();
  const downloadPage = state.update?.downloadPage ?? "";
  return (
    <Popover open={state.open} onOpenChange={(o) => (o ? controller.setOpen(true) : controller.outsideClick())}>
      <PopoverAnchor asChild>
        <span className="inline-flex">
          <Tooltip>
            <TooltipTrigger asChild>
              <Button variant="ghost" size="icon" aria-label={label} disabled={state.status === "checking"} onClick={() => controller.toggleFromButton()} data-testid="updater-button">
                {state.status === "checking" ? <Spinner /> : <Download />}
              </Button>
            </TooltipTrigger>
            <TooltipContent>{label}</TooltipContent>
          </Tooltip>
        </span>
      </PopoverAnchor>
      <PopoverContent
        align="end"
        sideOffset={8}
        className="flex w-screen max-w-[100vw] flex-col p-0"
        data-testid="updater-panel"
        onInteractOutside={(e) => {
          // The icon button toggles the panel itself; other outside clicks are the controller's call.
          if ((e.target as HTMLElement | null)?.closest?.('[data-testid="updater-button"]')) e.preventDefault();
        }}
      >
        <div className="overflow-y-auto p-4" style={{ height: "calc(100vh - 10rem)" }}>
          <h3 className="text-base font-semibold">Update Available</h3>
          <p className="mb-3 text-sm text-muted-foreground">A new version ({state.update?.version}) is available. Here's what's new:</p>
          {body ? (
            <div className="text-sm" data-testid="release-notes">
              <MarkdownRenderer content={body} />
            </div>
          ) : (
            <p className="text-sm text-muted-foreground">Release notes not available for this version.</p>
          )}
        </div>
        <div className="flex flex-col gap-2 border-t p-4">
          <Button
            className="w-full"
            variant={state.status === "failed" ? "destructive" : "default"}
            disabled={controller.busy}
            onClick={() => void controller.downloadAndInstall()}
            data-testid="updater-install"
          >
            {mainLabel(state)}
          </Button>
          {downloadPage && (
            <p className="text-center text-xs text-muted-foreground">
              Having trouble downloading?{" "}
              <button type="button" className="underline" onClick={() => void opener.openUrl(downloadPage)}>
                Download manually
              </button>
            </p>
          )}
        </div>
      </PopoverContent>
    </Popover>
  );
}
