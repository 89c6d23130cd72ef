import { Laptop, MousePointer2 } from "lucide-react";
import { useApp } from "../../core/app/AppProvider";
import { Button } from "../../core/ui/button";
import { Spinner } from "../../core/ui/spinner";
import { MAX_ATTACHMENTS } from "../../core/settings/keys";
import type { OverlayChat } from "./useOverlayChat";

export function ScreenshotButton({ chat }: { chat: OverlayChat }) {
  const { screenshotConfiguration: config, supportsImages } = useApp();
  const label = config.enabled ? "Screenshot" : "Selection";
  const count = chat.attachedFiles.length;
  const title = supportsImages ? `${label} mode (${config.mode}) - ${count}/${MAX_ATTACHMENTS} files` : "Screenshot not supported by current AI provider";
  return (
    <Button
      variant="ghost"
      size="icon"
      title={title}
      aria-label={label}
      data-screenshot-button=""
      disabled={count >= MAX_ATTACHMENTS || chat.isLoading || chat.isScreenshotLoading || !supportsImages}
      onClick={() => void chat.controller.captureScreenshot()}
    >
      {chat.isScreenshotLoading ? <Spinner /> : config.enabled ? <Laptop /> : <MousePointer2 />}
    </Button>
  );
}
