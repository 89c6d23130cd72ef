import { Paperclip, X } from "lucide-react";
import { memo, useRef } from "react";
import { useApp } from "../../core/app/AppProvider";
import { Button } from "../../core/ui/button";
import { Popover, PopoverAnchor, PopoverContent } from "../../core/ui/popover";
import { MAX_ATTACHMENTS } from "../../core/settings/keys";
import type { AttachedFile, OverlayChatController } from "./OverlayChatController";
import { imageSource } from "../../core/capture/heldImages";

interface OverlayAttachmentsProps {
  controller: OverlayChatController;
  files: AttachedFile[];
  isLoading: boolean;
  isOpen: boolean;
}

/** Drawn again only when its own state changes, not on each frame of a streamed answer. */
export const OverlayAttachments = memo(function OverlayAttachments({ controller: c, files, isLoading, isOpen }: OverlayAttachmentsProps) {
  const { supportsImages } = useApp();
  const picker = useRef<HTMLInputElement>(null);
  const full = files.length >= MAX_ATTACHMENTS;
  const openPicker = () => picker.current?.click();
  return (
    <Popover open={isOpen} onOpenChange={c.setIsFilesPopoverOpen}>
      <PopoverAnchor asChild>
        <div className="relative" data-slot="popover-trigger">
          <Button
            variant="ghost"
            size="icon"
            title={supportsImages ? "Attach images" : "Image upload not supported by current AI provider"}
            aria-label="Attach images"
            disabled={isLoading || !supportsImages}
            onClick={() => (files.length ? c.setIsFilesPopoverOpen(!isOpen) : openPicker())}
          >
            <Paperclip />
          </Button>
          {files.length > 0 && (
            <span data-attachment-count="" className="pointer-events-none absolute -top-1 -right-1 flex size-4 items-center justify-center rounded-full bg-primary text-[10px] text-primary-foreground">
              {files.length}
            </span>
          )}
          <input ref={picker} type="file" accept="image/*" multiple hidden onChange={(e) => void c.handleFileSelect(e)} />
        </div>
      </PopoverAnchor>
      <PopoverContent data-view="AttachmentsPanel" sideOffset={8} className="w-[calc(100vw-1rem)]! p-3!" onOpenAutoFocus={(e) => e.preventDefault()}>
        <div className="mb-2 flex items-center justify-between">
          <span className="text-sm font-semibold">
            Attached Images ({files.length}/{MAX_ATTACHMENTS})
          </span>
          <Button variant="ghost" size="sm" onClick={() => c.setIsFilesPopoverOpen(false)}>
            Close
          </Button>
        </div>
        <div className={files.length <= 2 ? "grid grid-cols-1 gap-2 overflow-y-auto" : "grid grid-cols-2 gap-2 overflow-y-auto"} style={{ maxHeight: "calc(100vh - 11rem)" }}>
          {files.map((f) => (
            <div key={f.id} className="relative rounded-md border p-1">
              <img src={imageSource(f.type, f.base64)} alt={f.name} className="max-h-40 w-full rounded object-contain" />
              <div className="mt-1 truncate text-xs">{f.name}</div>
              <div className="text-xs text-muted-foreground">{(f.size / 1024 / 1024).toFixed(2)} MB</div>
              <Button variant="destructive" size="icon" className="absolute top-1 right-1 size-6" title="Remove image" aria-label="Remove image" onClick={() => c.removeFile(f.id)}>
                <X />
              </Button>
            </div>
          ))}
        </div>
        <div className="mt-2 flex gap-2">
          <Button variant="outline" size="sm" disabled={isLoading || full} onClick={openPicker}>
            Add More Images {full && "(6 max)"}
          </Button>
          <Button variant="destructive" size="sm" onClick={c.onRemoveAllFiles}>
            Remove All Images
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
});
