import { Paperclip, X } from "lucide-react";
import { useRef, type ReactNode } from "react";
import { imageSource } from "../capture/heldImages";
import { MAX_ATTACHMENTS } from "../settings/keys";
import { Button } from "../ui/button";
import { cn } from "../ui/cn";
import { Popover, PopoverAnchor, PopoverContent } from "../ui/popover";
import { ScrollArea } from "../ui/scroll-area";

export interface AttachmentInfo {
  id: string;
  name: string;
  size: number;
}

/** "wide": the overlay's list, the window's full width below the button; "narrow": a card above it. */
export type AttachmentsLook = "wide" | "narrow";

export interface AttachmentsPopoverProps<F extends AttachmentInfo> {
  look: AttachmentsLook;
  files: readonly F[];
  imageSrc: (file: F) => string;
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  onPick: (e: { target: HTMLInputElement }) => unknown;
  onRemove: (id: string) => void;
  onRemoveAll: () => void;
  supportsImages: boolean;
  isLoading: boolean;
  disabled: boolean;
}

const LOOKS: Record<AttachmentsLook, { view: string; addMore: (full: boolean) => ReactNode; removeAll: string }> = {
  wide: { view: "AttachmentsPanel", addMore: (full) => <>Add More Images {full && `(${MAX_ATTACHMENTS} max)`}</>, removeAll: "Remove All Images" },
  narrow: { view: "ChatAttachments", addMore: (full) => (full ? `Add More (${MAX_ATTACHMENTS} max)` : "Add More"), removeAll: "Remove All" },
};

/** An attached image as the data URL its preview shows. */
/** A held screenshot shows its preview from the app origin; a picked file its data URL. */
export const imageDataUrl = (f: { type: string; base64: string }) => imageSource(f.type, f.base64);

const megabytes = (size: number) => `${(size / 1024 / 1024).toFixed(2)} MB`;

export function AttachmentsPopover<F extends AttachmentInfo>(p: AttachmentsPopoverProps<F>) {
  const picker = useRef<HTMLInputElement>(null);
  const { files, look } = p;
  const full = files.length >= MAX_ATTACHMENTS;
  const wide = look === "wide";
  const openPicker = () => picker.current?.click();
  const grid = files.length <= 2 ? "grid grid-cols-1 gap-2" : "grid grid-cols-2 gap-2";
  const previews = files.map((f) => (
    <div key={f.id} className={cn("relative rounded-md border p-1", !wide && "flex flex-col items-center")}>
      <img src={p.imageSrc(f)} alt={f.name} className={wide ? "max-h-40 w-full rounded object-contain" : "size-32 rounded object-cover"} />
      <div className={cn("mt-1 truncate text-xs", !wide && "w-full")}>{f.name}</div>
      <div className={cn("text-xs text-muted-foreground", !wide && "w-full")}>{megabytes(f.size)}</div>
      <Button variant="destructive" size="icon" className="absolute top-1 right-1 size-6" title="Remove image" aria-label="Remove image" onClick={() => p.onRemove(f.id)}>
        <X />
      </Button>
    </div>
  ));
  return (
    <Popover open={p.isOpen} onOpenChange={p.onOpenChange}>
      <PopoverAnchor asChild>
        <div className="relative" data-slot="popover-trigger">
          <Button
            variant="ghost"
            size="icon"
            title={p.supportsImages ? "Attach images" : "Image upload not supported by current AI provider"}
            aria-label="Attach images"
            disabled={p.isLoading || p.disabled}
            onClick={() => (files.length ? p.onOpenChange(!p.isOpen) : openPicker())}
          >
            <Paperclip />
          </Button>
          {files.length > 0 && (
            <span data-attachment-count="" className="pointer-events-none absolute -top-1 -right-1 flex size-4 items-center justify-center rounded-full bg-primary text-[10px] text-primary-foreground">
              {files.length}
            </span>
          )}
          <input ref={picker} data-attachment-picker="" type="file" accept="image/*" multiple hidden onChange={(e) => void p.onPick(e)} />
        </div>
      </PopoverAnchor>
      <PopoverContent
        data-view={LOOKS[look].view}
        {...(wide ? { sideOffset: 8, className: "w-[calc(100vw-1rem)]! p-3!" } : { side: "top", align: "start", className: "w-96" })}
        onOpenAutoFocus={(e) => e.preventDefault()}
      >
        <div className="mb-2 flex items-center justify-between">
          <span className="text-sm font-semibold">
            Attached Images ({files.length}/{MAX_ATTACHMENTS})
          </span>
          <Button variant="ghost" size="sm" onClick={() => p.onOpenChange(false)}>
            Close
          </Button>
        </div>
        {wide ? (
          <div className={cn(grid, "overflow-y-auto")} style={{ maxHeight: "calc(100vh - 11rem)" }}>
            {previews}
          </div>
        ) : (
          <ScrollArea className="h-[320px]">
            <div className={grid}>{previews}</div>
          </ScrollArea>
        )}
        <div className="mt-2 flex gap-2">
          <Button variant="outline" size="sm" disabled={p.isLoading || full} onClick={openPicker}>
            {LOOKS[look].addMore(full)}
          </Button>
          <Button variant="destructive" size="sm" onClick={p.onRemoveAll}>
            {LOOKS[look].removeAll}
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
}
