import { useApp } from "../../core/app/AppProvider";
import type { AttachedFile } from "../../core/data/conversations";
import { AttachmentsPopover, imageDataUrl } from "../../core/views/AttachmentsPopover";

export interface ChatAttachmentsProps {
  attachedFiles: AttachedFile[];
  isFilesPopoverOpen: boolean;
  setIsFilesPopoverOpen: (open: boolean) => void;
  handleFileSelect: (e: { target: HTMLInputElement }) => unknown;
  removeFile: (id: string) => void;
  onRemoveAllFiles: () => void;
  isLoading: boolean;
  disabled?: boolean;
}

export function ChatAttachments(p: ChatAttachmentsProps) {
  const supportsImages = useApp((s) => s.supportsImages);
  return (
    <AttachmentsPopover
      look="narrow"
      files={p.attachedFiles}
      imageSrc={imageDataUrl}
      isOpen={p.isFilesPopoverOpen}
      onOpenChange={p.setIsFilesPopoverOpen}
      onPick={p.handleFileSelect}
      onRemove={p.removeFile}
      onRemoveAll={p.onRemoveAllFiles}
      supportsImages={supportsImages}
      isLoading={p.isLoading}
      disabled={p.disabled ?? false}
    />
  );
}
