import { MessageSquare } from "lucide-react";
import { memo, useMemo } from "react";
import { Popover, PopoverContent, PopoverTrigger } from "../../core/ui/popover";
import { Button } from "../../core/ui/button";
import { cn } from "../../core/ui/cn";
import { LazyMarkdownRenderer as MarkdownRenderer } from "../../core/views/LazyMarkdown";
import type { OverlayChatController } from "./OverlayChatController";
import type { Message } from "./services";

const time = (ms: number) => new Date(ms).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });

interface HistoryPopoverProps {
  controller: OverlayChatController;
  history: Message[];
  isOpen: boolean;
}

/** Drawn again only when the conversation or its open state changes; times are formatted once per message list. */
export const HistoryPopover = memo(function HistoryPopover({ controller, history, isOpen }: HistoryPopoverProps) {
  const newestFirst = useMemo(() => [...history].sort((a, b) => b.timestamp - a.timestamp).map((m) => ({ ...m, time: time(m.timestamp) })), [history]);
  return (
    <Popover open={isOpen} onOpenChange={controller.setMessageHistoryOpen}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" className="h-6 gap-1 px-2" aria-label="View Current Conversation" data-slot="popover-trigger">
          {history.length}
          <MessageSquare />
        </Button>
      </PopoverTrigger>
      <PopoverContent data-view="HistoryPanel" sideOffset={8} className="w-[calc(100vw-1rem)]! p-0!" onOpenAutoFocus={(e) => e.preventDefault()}>
        <div className="space-y-2 overflow-y-auto p-3" style={{ height: "calc(100vh - 10rem)" }}>
          {newestFirst.map((m) => (
            <div key={m.id} className={cn("rounded-md p-2 text-sm", m.role === "user" ? "border-l-4 border-primary bg-primary/10" : "bg-muted")}>
              <div className="mb-1 flex justify-between text-xs text-muted-foreground">
                <span className="font-medium">{m.role === "user" ? "You" : "Sales Coach"}</span>
                <span>{m.time}</span>
              </div>
              <MarkdownRenderer>{m.content}</MarkdownRenderer>
            </div>
          ))}
        </div>
      </PopoverContent>
    </Popover>
  );
});
