import { memo } from "react";
import { useApp } from "../../core/app/AppProvider";
import { AttachmentsPopover, imageDataUrl } from "../../core/views/AttachmentsPopover";
import type { AttachedFile, OverlayChatController } from "./OverlayChatController";

interface OverlayAttachmentsProps {
  controller: OverlayChatController;
  files: AttachedFile[];
  isLoading: boolean;
  isOpen: boolean;
}

/** Drawn again only when its own state changes, not on each frame of a streamed answer. */
export const OverlayAttachments = memo(function OverlayAttachments({ controller: c, files, isLoading, isOpen }: OverlayAttachmentsProps) {
  const supportsImages = useApp((s) => s.supportsImages);
  return (
    <AttachmentsPopover
      look="wide"
      files={files}
      imageSrc={imageDataUrl}
      isOpen={isOpen}
      onOpenChange={c.setIsFilesPopoverOpen}
      onPick={c.handleFileSelect}
      onRemove={c.removeFile}
      onRemoveAll={c.onRemoveAllFiles}
      supportsImages={supportsImages}
      isLoading={isLoading}
      disabled={!supportsImages}
    />
  );
});
