import { Paperclip, X } from "lucide-react";
import { useRef } from "react";
import { useApp } from "../../core/app/AppProvider";
import type { AttachedFile } from "../../core/data/conversations";
import { MAX_ATTACHMENTS } from "../../core/settings/keys";
import { Button } from "../../core/ui/button";
import { Popover, PopoverAnchor, PopoverContent } from "../../core/ui/popover";
import { ScrollArea } from "../../core/ui/scroll-area";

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
  const picker = useRef<HTMLInputElement>(null);
  const files = p.attachedFiles;
  const full = files.length >= MAX_ATTACHMENTS;
  const openPicker = () => picker.current?.click();
  return (
    <Popover open={p.isFilesPopoverOpen} onOpenChange={p.setIsFilesPopoverOpen}>
      <PopoverAnchor asChild>
        <div className="relative">
          <Button
            variant="ghost"
            size="icon"
            title={supportsImages ? "Attach images" : "Image upload not supported by current AI provider"}
            aria-label="Attach images"
            disabled={p.isLoading || p.disabled}
            onClick={() => (files.length ? p.setIsFilesPopoverOpen(!p.isFilesPopoverOpen) : openPicker())}
          >
            <Paperclip />
          </Button>
          {files.length > 0 && (
            <span data-attachment-count="" className="pointer-events-none absolute -top-1 -right-1 flex size-4 items-center justify-center rounded-full bg-primary text-[10px] text-primary-foreground">
              {files.length}
            </span>
          )}
          <input ref={picker} data-attachment-picker="" type="file" accept="image/*" multiple hidden onChange={(e) => void p.handleFileSelect(e)} />
        </div>
      </PopoverAnchor>
      <PopoverContent side="top" align="start" className="w-96" data-view="ChatAttachments" onOpenAutoFocus={(e) => e.preventDefault()}>
        <div className="mb-2 flex items-center justify-between">
          <span className="text-sm font-semibold">
            Attached Images ({files.length}/{MAX_ATTACHMENTS})
          </span>
          <Button variant="ghost" size="sm" onClick={() => p.setIsFilesPopoverOpen(false)}>
            Close
          </Button>
        </div>
        <ScrollArea className="h-[320px]">
          <div className={files.length <= 2 ? "grid grid-cols-1 gap-2" : "grid grid-cols-2 gap-2"}>
            {files.map((f) => (
              <div key={f.id} className="relative flex flex-col items-center rounded-md border p-1">
                <img src={`data:${f.type};base64,${f.base64}`} alt={f.name} className="size-32 rounded object-cover" />
                <div className="mt-1 w-full truncate text-xs">{f.name}</div>
                <div className="w-full text-xs text-muted-foreground">{(f.size / 1024 / 1024).toFixed(2)} MB</div>
                <Button variant="destructive" size="icon" className="absolute top-1 right-1 size-6" title="Remove image" aria-label="Remove image" onClick={() => p.removeFile(f.id)}>
                  <X />
                </Button>
              </div>
            ))}
          </div>
        </ScrollArea>
        <div className="mt-2 flex gap-2">
          <Button variant="outline" size="sm" disabled={p.isLoading || full} onClick={openPicker}>
            {full ? "Add More (6 max)" : "Add More"}
          </Button>
          <Button variant="destructive" size="sm" onClick={p.onRemoveAllFiles}>
            Remove All
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
}
