import { AnswerPopover } from "./AnswerPopover";
import { OverlayAttachments } from "./OverlayAttachments";
import { ScreenshotButton } from "./ScreenshotButton";
import { useOverlayChat } from "./useOverlayChat";

/** `panelsHidden`: the row is put away for a call; its panels close without touching the chat's state. */
export function OverlayInputBar({ isHidden, panelsHidden = false }: { isHidden: boolean; panelsHidden?: boolean }) {
  const chat = useOverlayChat();
  return (
    <div className="flex min-w-0 flex-1 items-center gap-1" data-view="OverlayInputBar">
      <AnswerPopover chat={chat} isHidden={isHidden} panelsHidden={panelsHidden} />
      <ScreenshotButton controller={chat.controller} attachedCount={chat.attachedFiles.length} isLoading={chat.isLoading} isScreenshotLoading={chat.isScreenshotLoading} />
      <OverlayAttachments controller={chat.controller} files={chat.attachedFiles} isLoading={chat.isLoading} isOpen={chat.isFilesPopoverOpen && !panelsHidden} />
    </div>
  );
}
