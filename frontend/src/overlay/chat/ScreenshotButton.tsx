import { Laptop, MousePointer2 } from "lucide-react";
import { memo } from "react";
import { useApp } from "../../core/app/AppProvider";
import { Button } from "../../core/ui/button";
import { Spinner } from "../../core/ui/spinner";
import { MAX_ATTACHMENTS } from "../../core/settings/keys";
import type { OverlayChatController } from "./OverlayChatController";

interface ScreenshotButtonProps {
  controller: OverlayChatController;
  attachedCount: number;
  isLoading: boolean;
  isScreenshotLoading: boolean;
}

/** Drawn again only when its own state changes, not on each frame of a streamed answer. */
export const ScreenshotButton = memo(function ScreenshotButton({ controller, attachedCount: count, isLoading, isScreenshotLoading }: ScreenshotButtonProps) {
  const config = useApp((s) => s.screenshotConfiguration);
  const supportsImages = useApp((s) => s.supportsImages);
  const label = config.enabled ? "Screenshot" : "Selection";
  const title = supportsImages ? `${label} mode (${config.mode}) - ${count}/${MAX_ATTACHMENTS} files` : "Screenshot not supported by current AI provider";
  return (
    <Button
      variant="ghost"
      size="icon"
      title={title}
      aria-label={label}
      data-screenshot-button=""
      disabled={count >= MAX_ATTACHMENTS || isLoading || isScreenshotLoading || !supportsImages}
      onClick={() => void controller.captureScreenshot()}
    >
      {isScreenshotLoading ? <Spinner /> : config.enabled ? <Laptop /> : <MousePointer2 />}
    </Button>
  );
});
