import { MessageSquare } from "lucide-react";
import { Popover, PopoverContent, PopoverTrigger } from "../../core/ui/popover";
import { Button } from "../../core/ui/button";
import { cn } from "../../core/ui/cn";
import { LazyMarkdownRenderer as MarkdownRenderer } from "../../core/views/LazyMarkdown";
import type { OverlayChat } from "./useOverlayChat";

const time = (ms: number) => new Date(ms).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });

export function HistoryPopover({ chat }: { chat: OverlayChat }) {
  const newestFirst = [...chat.conversationHistory].sort((a, b) => b.timestamp - a.timestamp);
  return (
    <Popover open={chat.messageHistoryOpen} onOpenChange={chat.controller.setMessageHistoryOpen}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" className="h-6 gap-1 px-2" aria-label="View Current Conversation" data-slot="popover-trigger">
          {chat.conversationHistory.length}
          <MessageSquare />
        </Button>
      </PopoverTrigger>
      <PopoverContent id="popover-content" data-view="HistoryPanel" sideOffset={8} className="w-[calc(100vw-1rem)]! p-0!" onOpenAutoFocus={(e) => e.preventDefault()}>
        <div className="space-y-2 overflow-y-auto p-3" style={{ height: "calc(100vh - 10rem)" }}>
          {newestFirst.map((m) => (
            <div key={m.id} className={cn("rounded-md p-2 text-sm", m.role === "user" ? "border-l-4 border-primary bg-primary/10" : "bg-muted")}>
              <div className="mb-1 flex justify-between text-xs text-muted-foreground">
                <span className="font-medium">{m.role === "user" ? "You" : "Sales Coach"}</span>
                <span>{time(m.timestamp)}</span>
              </div>
              <MarkdownRenderer>{m.content}</MarkdownRenderer>
            </div>
          ))}
        </div>
      </PopoverContent>
    </Popover>
  );
}
