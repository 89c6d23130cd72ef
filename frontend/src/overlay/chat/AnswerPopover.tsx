import { X } from "lucide-react";
import { useEffect, useRef } from "react";
import { Popover, PopoverAnchor, PopoverContent } from "../../core/ui/popover";
import { Input } from "../../core/ui/input";
import { Spinner } from "../../core/ui/spinner";
import { Button } from "../../core/ui/button";
import { CopyButton } from "../../core/views/CopyButton";
import { LazyMarkdownRenderer as MarkdownRenderer, preloadMarkdown } from "../../core/views/LazyMarkdown";
import { useSelector } from "../../core/state/hooks";
import { keepsChatPanel, useBringBackPanel } from "../window/OverlayWindowController";
import { whenPanelDrawn } from "../window/panelDrawn";
import { takeHeldKeys } from "../shortcuts/ShortcutEventBridge";
import { HistoryPopover } from "./HistoryPopover";
import type { OverlayChatController } from "./OverlayChatController";
import type { OverlayChat } from "./useOverlayChat";
import "../surfaces.css";

const answerOf = (s: { response: string }) => s.response;

/** The answer as it streams: the one part of the bar that is drawn again for each frame of it. */
function AnswerText({ controller, streaming }: { controller: OverlayChatController; streaming: boolean }) {
  const response = useSelector(controller, answerOf);
  useEffect(() => {
    controller.scrollToEnd();
  }, [controller, response]);
  return (
    <div data-answer="">
      <MarkdownRenderer streaming={streaming}>{response}</MarkdownRenderer>
    </div>
  );
}

function AnswerCopyButton({ controller }: { controller: OverlayChatController }) {
  return <CopyButton content={useSelector(controller, answerOf)} className="size-7" />;
}

export function AnswerPopover({ chat, isHidden, panelsHidden = false }: { chat: OverlayChat; isHidden: boolean; panelsHidden?: boolean }) {
  const c = chat.controller;
  const anchor = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  // A panel put away by the visibility shortcut stays open here: the next question or error brings it back.
  useBringBackPanel(panel, chat.isLoading ? "loading" : chat.error ? `error:${chat.error}` : "");
  const putAway = useRef(false);
  putAway.current = isHidden || panelsHidden;
  useEffect(() => {
    c.answerPanel = { whenDrawn: () => whenPanelDrawn(() => panel.current, { putAway: () => putAway.current }), putAway: () => putAway.current };
    return () => {
      c.answerPanel = null;
    };
  }, [c]);
  // The renderer loads once a question is on its way, well before its answer arrives.
  const asking = chat.isLoading || chat.isPopoverOpen;
  useEffect(() => {
    if (asking) preloadMarkdown();
  }, [asking]);
  const showHistory = !!chat.currentConversationId && chat.conversationHistory.length > 0 && !chat.isLoading;
  return (
    <Popover
      open={chat.isPopoverOpen && !panelsHidden}
      onOpenChange={(open) => {
        if (!open && !chat.isLoading) c.reset();
      }}
    >
      <PopoverAnchor asChild>
        <div ref={anchor} className="relative min-w-0 flex-1" data-slot="popover-trigger" data-state={chat.isPopoverOpen ? "open" : "closed"}>
          <Input
            ref={(el) => {
              c.input = el;
            }}
            data-chat-input=""
            placeholder="I am your sales coach, ask me anything.."
            value={chat.input}
            onChange={(e) => c.setInput(e.target.value)}
            onKeyDown={c.handleKeyPress}
            onPaste={c.handlePaste}
            onFocus={() => {
              preloadMarkdown();
              takeHeldKeys();
            }}
            disabled={chat.isLoading || isHidden}
            className="pr-20"
          />
          <div className="absolute inset-y-0 right-2 flex items-center gap-1">
            {showHistory && <HistoryPopover controller={c} history={chat.conversationHistory} isOpen={chat.messageHistoryOpen && !panelsHidden} />}
            {chat.isLoading && <Spinner />}
          </div>
        </div>
      </PopoverAnchor>
      <PopoverContent
        ref={panel}
        data-view="AnswerPanel"
        align="center"
        sideOffset={8}
        className="overlay-base-surface w-[calc(100vw-1rem)]! p-0!"
        onOpenAutoFocus={(e) => e.preventDefault()}
        onInteractOutside={(e) => {
          if ((e.target instanceof Node && anchor.current?.contains(e.target)) || keepsChatPanel(e.target)) e.preventDefault();
        }}
      >
        <div className="flex items-center justify-between border-b px-3 py-1.5">
          <span className="text-sm font-semibold">Sales Coach</span>
          <div className="flex items-center gap-1">
            <AnswerCopyButton controller={c} />
            <Button
              variant="ghost"
              size="icon"
              className="size-7"
              title={chat.isLoading ? "Cancel loading" : "Clear conversation"}
              aria-label={chat.isLoading ? "Cancel loading" : "Clear conversation"}
              onClick={chat.isLoading ? c.cancel : c.reset}
            >
              <X />
            </Button>
          </div>
        </div>
        <div
          ref={(el) => {
            c.scrollArea = el;
          }}
          className="overflow-y-auto px-3 py-2"
          style={{ height: "calc(100vh - 7rem)" }}
          data-answer-scroll=""
        >
          {chat.error && (
            <div role="alert" className="mb-2 rounded-md border border-destructive/40 bg-destructive/10 p-2 text-sm text-destructive">
              <strong>Error:</strong> {chat.error}
            </div>
          )}
          {chat.isLoading && (
            <div className="mb-2 flex animate-pulse items-center gap-2 text-sm text-muted-foreground">
              <Spinner /> Start coaching...
            </div>
          )}
          <AnswerText controller={c} streaming={chat.isLoading} />
        </div>
      </PopoverContent>
    </Popover>
  );
}
