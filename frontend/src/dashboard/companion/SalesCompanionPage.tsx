import {
  Bot,
  Calendar,
  Clock,
  FileText,
  Loader2,
  Mail,
  Search,
  Send,
  Sheet,
  TrendingUp,
  User,
  Users,
  Video,
  type LucideIcon,
} from "lucide-react";
import { useEffect } from "react";
import { useApp } from "../../core/app/AppProvider";
import type { Message } from "../../core/data/conversations";
import { Badge } from "../../core/ui/badge";
import { Button } from "../../core/ui/button";
import { cn } from "../../core/ui/cn";
import { Input } from "../../core/ui/input";
import { MarkdownRenderer } from "../../core/views/MarkdownRenderer";
import { PageLayout } from "../../core/views/PageLayout";
import { formatCardTime, formatShortDay, localDayKey } from "../calls/transcript";
import { ChatAttachments } from "../chat/ChatAttachments";
import { useConversationChat } from "../chat/useConversationChat";
import { VoiceInputButton } from "../chat/VoiceInputButton";
import { VoiceRecorder } from "../chat/VoiceRecorder";
import { Timers } from "../../core/state/timers";

export const COMPANION_CONVERSATION_ID = "ai_employee";
export const TRY_NOW_REQUEST = "Show me what you can do";

const FIGURES = [
  { value: "70%", label: "Tasks Automated" },
  { value: "15min", label: "Time per Call" },
  { value: "20+", label: "Daily Actions" },
];

interface Capability {
  name: string;
  description: string;
  value: string;
  badge?: "Hot" | "Soon";
  icon: LucideIcon;
  gradient: string;
  iconColour: string;
}

const CAPABILITIES: Capability[] = [
  { name: "Gmail", description: "Draft & send emails", value: "20x daily", icon: Mail, gradient: "from-red-500/10 to-orange-500/10", iconColour: "text-red-500" },
  { name: "Calendar", description: "Schedule meetings", value: "3 min saved", icon: Calendar, gradient: "from-blue-500/10 to-cyan-500/10", iconColour: "text-blue-500" },
  { name: "HubSpot", description: "Log calls, update deals", value: "15 min/call", badge: "Hot", icon: TrendingUp, gradient: "from-orange-500/10 to-pink-500/10", iconColour: "text-orange-500" },
  { name: "Web Search", description: "Research prospects", value: "10 min saved", icon: Search, gradient: "from-green-500/10 to-emerald-500/10", iconColour: "text-green-500" },
  { name: "Google Docs", description: "Post-call summaries", value: "8 min/call", icon: FileText, gradient: "from-blue-500/10 to-indigo-500/10", iconColour: "text-indigo-500" },
  { name: "Google Sheets", description: "Track deals", value: "5 min/update", icon: Sheet, gradient: "from-green-500/10 to-teal-500/10", iconColour: "text-teal-500" },
  { name: "Contacts", description: "Manage prospects", value: "Enterprise", badge: "Soon", icon: Users, gradient: "from-purple-500/10 to-pink-500/10", iconColour: "text-purple-500" },
  { name: "Meet Links", description: "Generate meetings", value: "Enterprise", badge: "Soon", icon: Video, gradient: "from-indigo-500/10 to-purple-500/10", iconColour: "text-indigo-500" },
];


function CapabilityCard({ c }: { c: Capability }) {
  const Icon = c.icon;
  return (
    <div className={cn("group relative overflow-hidden rounded-lg border p-4", c.badge === "Soon" && "opacity-80")}>
      <div className={cn("pointer-events-none absolute inset-0 bg-gradient-to-br opacity-0 transition-opacity group-hover:opacity-100", c.gradient)} />
      {c.badge === "Soon" && (
        <Badge variant="secondary" className="absolute right-2 top-2">
          Soon
        </Badge>
      )}
      <div className="relative flex flex-col gap-2">
        <div className="flex items-center gap-2">
          <div className="flex size-8 items-center justify-center rounded-md bg-muted">
            <Icon className={cn("size-4", c.iconColour)} aria-hidden="true" />
          </div>
          {c.badge === "Hot" && <Badge variant="destructive">Hot</Badge>}
        </div>
        <div className="font-medium">{c.name}</div>
        <div className="text-xs text-muted-foreground">{c.description}</div>
        <div className="flex items-center gap-1 text-xs text-muted-foreground">
          <Clock className="size-3" aria-hidden="true" /> {c.value}
        </div>
      </div>
    </div>
  );
}

function MessageList({ messages }: { messages: Message[] }) {
  return (
    <div className="flex flex-col gap-3" data-message-list="">
      {messages.map((m, i) => {
        const newDay = i === 0 || localDayKey(messages[i - 1].timestamp) !== localDayKey(m.timestamp);
        const mine = m.role === "user";
        return (
          <div key={m.id} className="flex flex-col gap-3">
            {newDay && (
              <div className="flex justify-center">
                <Badge variant="outline" data-day-badge="">
                  {formatShortDay(m.timestamp)}
                </Badge>
              </div>
            )}
            <div className={cn("flex items-end gap-2", mine ? "justify-end" : "justify-start")} data-message-role={m.role}>
              {!mine && (
                <div className="flex size-8 shrink-0 items-center justify-center rounded-full bg-muted">
                  <Bot className="size-4" aria-hidden="true" />
                </div>
              )}
              <div className={cn("flex max-w-[75%] flex-col gap-1 rounded-lg px-3 py-2", mine ? "bg-primary text-primary-foreground" : "bg-muted")}>
                <div data-message-content="">
                  <MarkdownRenderer>{m.content}</MarkdownRenderer>
                </div>
                <span className="text-[10px] opacity-70" data-message-time="">
                  {formatCardTime(m.timestamp)}
                </span>
              </div>
              {mine && (
                <div className="flex size-8 shrink-0 items-center justify-center rounded-full bg-primary text-primary-foreground">
                  <User className="size-4" aria-hidden="true" />
                </div>
              )}
            </div>
          </div>
        );
      })}
    </div>
  );
}

export function SalesCompanionPage() {
  const supportsImages = useApp((s) => s.supportsImages);
  const microphone = useApp((s) => s.selectedAudioDevices.input);
  const { record, state, controller, transcribe } = useConversationChat(COMPANION_CONVERSATION_ID);
  const messages = record?.messages ?? [];
  const count = messages.length;

  useEffect(() => {
    if (count === 0) return;
    const timers = new Timers();
    timers.later(100, () => controller.messagesEndRef.current?.scrollIntoView({ behavior: "smooth" }));
    return () => timers.cancelAll();
  }, [count, controller]);

  return (
    <div data-view="SalesCompanionPage" data-loading={state.isLoading ? "true" : undefined} className="relative h-full">
      <PageLayout title="Sales Companion" description="Your AI co-pilot that automates 70% of sales tasks (Coming Soon)">
        <div className="grid grid-cols-3 gap-4">
          {FIGURES.map((f) => (
            <div key={f.label} className="rounded-lg border p-4 text-center">
              <div className="text-2xl font-bold">{f.value}</div>
              <div className="text-xs text-muted-foreground">{f.label}</div>
            </div>
          ))}
        </div>
        <div className="flex items-center justify-center gap-2 rounded-lg border border-amber-500/40 bg-amber-500/10 p-3 font-medium text-amber-700 dark:text-amber-400">
          Coming Soon For Enterprise <Badge className="bg-amber-500 text-white">2026</Badge>
        </div>
        <div>
          <h2 className="text-lg font-semibold">What I Can Do For You</h2>
          <p className="text-sm text-muted-foreground">Save 15 minutes on every call</p>
        </div>
        <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
          {CAPABILITIES.map((c) => (
            <CapabilityCard key={c.name} c={c} />
          ))}
        </div>
        <div className="flex items-center justify-between rounded-lg border p-4">
          <div>
            <div className="font-medium">Ready to save 15 minutes per call?</div>
            <div className="text-sm text-muted-foreground">Start chatting now</div>
          </div>
          <Button onClick={() => void controller.submit(TRY_NOW_REQUEST)}>Try Now</Button>
        </div>
        {count > 0 && <MessageList messages={messages} />}
        <div ref={(el) => void (controller.messagesEndRef.current = el)} />
        <div className="h-32 shrink-0" aria-hidden="true" />
      </PageLayout>
      <div className="absolute inset-x-0 bottom-0 border-t bg-background/80 p-3 backdrop-blur">
        {state.error && (
          <div role="alert" data-chat-error="" className="mb-2 rounded-md border border-red-500/40 bg-red-500/10 px-3 py-1.5 text-xs text-red-600">
            {state.error}
          </div>
        )}
        {state.isRecording ? (
          <VoiceRecorder
            device={microphone}
            transcribe={transcribe}
            onTranscriptionComplete={(text) => {
              controller.setIsRecording(false);
              void controller.submit(text);
            }}
            onCancel={() => controller.setIsRecording(false)}
            onError={(message) => controller.setError(message)}
          />
        ) : (
          <div className="flex flex-col gap-2 rounded-lg border p-2">
            <Input
              ref={(el) => void (controller.inputRef.current = el)}
              placeholder="Ask me to draft emails, schedule meetings, research prospects..."
              value={state.input}
              onChange={(e) => controller.setInput(e.target.value)}
              disabled
              className="border-0 shadow-none"
            />
            <div className="flex items-center justify-between">
              <div className="flex items-center gap-1">
                <ChatAttachments
                  attachedFiles={state.attachedFiles}
                  isFilesPopoverOpen={state.isFilesPopoverOpen}
                  setIsFilesPopoverOpen={controller.setIsFilesPopoverOpen}
                  handleFileSelect={controller.handleFileSelect}
                  removeFile={controller.removeFile}
                  onRemoveAllFiles={controller.onRemoveAllFiles}
                  isLoading={state.isLoading}
                  disabled={!supportsImages}
                />
                <VoiceInputButton micOpen={state.micOpen} setMicOpen={controller.setMicOpen} isRecording={state.isRecording} setIsRecording={controller.setIsRecording} />
              </div>
              <Button size="icon" disabled aria-label="Send">
                {state.isLoading ? <Loader2 className="animate-spin" /> : <Send />}
              </Button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
