// What the prospect just said, the suggested reply with its sales signals, and the call so far.
import { Building2, Headphones, Sparkles, Swords, TriangleAlert, Zap } from "lucide-react";
import { useEffect, useState } from "react";
import { platformText } from "../../core/platform";
import { Spinner } from "../../core/ui/spinner";
import { Switch } from "../../core/ui/switch";
import { cn } from "../../core/ui/cn";
import { CopyButton } from "../../core/views/CopyButton";
import { ErrorBoundary } from "../../core/views/ErrorBoundary";
import { LazyMarkdownRenderer as MarkdownRenderer, preloadMarkdown } from "../../core/views/LazyMarkdown";
import {
  getSignalDetail,
  getSignalHeadline,
  getSignalLines,
  hasDetectedSignal,
  parseAnalysisJson,
  pickSignalStyle,
  textList,
  type Analysis,
  type SignalKind,
  type Signals,
} from "./analysis";
import { SELLER_QUESTION_MARKER as SELLER_MARKER } from "../../core/data/sellerMarkers";
import type { Conversation, Message } from "./services";
import { Timers } from "../../core/state/timers";

const ICONS: Record<SignalKind, typeof Zap> = { objection: TriangleAlert, buy_signal: Zap, competitor: Building2, battle_card: Swords };

export function PulseDot({ className }: { className: string }) {
  return (
    <span className="relative inline-flex size-1.5">
      <span className={cn("absolute inline-flex size-full animate-ping rounded-full opacity-60", className)} />
      <span className={cn("relative inline-flex size-1.5 rounded-full", className)} />
    </span>
  );
}

export function SignalFlash({ signals }: { signals?: Signals }) {
  const style = pickSignalStyle(signals);
  const [shown, setShown] = useState(false);
  useEffect(() => {
    setShown(false);
    if (!style) return;
    const timers = new Timers();
    timers.later(80, () => setShown(true));
    return () => timers.cancelAll();
  }, [style]);
  if (!style) return null;
  return (
    <span
      data-signal-flash={style.kind}
      className={cn("inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[10px] font-bold tracking-wider transition-all duration-300", style.pill, shown ? "translate-y-0 opacity-100" : "-translate-y-1 opacity-0")}
    >
      <PulseDot className={style.dot} />
      {style.label}
    </span>
  );
}

export function AIResponseCard({ content, analysis, isStreaming }: { content: string; analysis?: Analysis; isStreaming: boolean }) {
  const signals = analysis?.signals;
  const style = pickSignalStyle(signals);
  const text = analysis?.response || content;
  const card = isJsonSignal(signals?.battle_card) ? signals!.battle_card! : undefined;
  const competitor = isJsonSignal(signals?.competitor_mention) ? signals!.competitor_mention! : undefined;
  const Icon = style ? ICONS[style.kind] : null;
  return (
    <div data-ai-response="" data-signal={style?.kind ?? ""} className={cn("overflow-hidden rounded-lg border", style ? `${style.border} ${style.card}` : "border-border bg-background/40")}>
      {style && Icon && (
        <div className={cn("flex items-center gap-2 px-3 py-1.5 text-white", style.header)}>
          <Icon className="size-3.5" />
          <span className="text-[10px] font-bold tracking-widest">{style.label}</span>
          <PulseDot className="bg-white/70" />
          <span data-signal-badge="" className={cn("ml-auto rounded px-1.5 py-0.5 text-[10px] font-semibold", style.badge)}>
            {getSignalDetail(signals)}
          </span>
        </div>
      )}
      {card && (
        <div data-battle-card="" className="m-2 rounded-md border border-purple-300 bg-purple-50 p-2 dark:border-purple-800 dark:bg-purple-950/40">
          <div className="flex items-center gap-1 text-xs font-bold uppercase text-purple-700 dark:text-purple-300">
            <Swords className="size-3" /> vs {String(card.competitor ?? "")}
          </div>
          <p className="my-1 border-l-2 border-purple-500 pl-2 text-xs italic">"{String(card.key_differentiator ?? "")}"</p>
          <div className="grid grid-cols-2 gap-2 text-xs">
            <div>
              <div className="font-bold text-emerald-600">WE WIN ON</div>
              {textList(card.our_strengths).map((s, i) => (
                <div key={i}>✓ {s}</div>
              ))}
            </div>
            <div>
              <div className="font-bold text-red-600">THEIR GAP</div>
              {textList(card.their_weaknesses).map((s, i) => (
                <div key={i}>✗ {s}</div>
              ))}
            </div>
          </div>
        </div>
      )}
      {competitor && !card && (
        <div className="m-2 inline-flex items-center gap-1 rounded-full bg-amber-500/15 px-2 py-0.5 text-xs text-amber-700 dark:text-amber-300">
          <Building2 className="size-3" /> Competitor mentioned: <b>{String(competitor.name ?? "")}</b>
        </div>
      )}
      {style && !card && <p data-signal-headline="" className="px-3 pt-1 text-xs font-medium">{getSignalHeadline(signals)}</p>}
      <div className={cn("px-3 py-2 text-sm", !style && "border-t border-border/50")}>
        {isStreaming && !text ? (
          <span className="flex items-center gap-2 text-muted-foreground">
            <Spinner /> Generating…
          </span>
        ) : (
          <div data-ai-response-text="">
            <MarkdownRenderer content={text} streaming={isStreaming} />
            {isStreaming && <span className="ml-0.5 inline-block h-4 w-2 animate-pulse bg-foreground/70 align-middle" />}
          </div>
        )}
      </div>
    </div>
  );
}

function isJsonSignal(s: unknown): s is Record<string, unknown> {
  return !!s && typeof s === "object" && !Array.isArray(s) && (s as { detected?: unknown }).detected === true;
}

function PreviousEntry({ message }: { message: Message }) {
  const analysis = message.role === "assistant" && message.content ? parseAnalysisJson(message.content) : undefined;
  const text = analysis?.response ?? (message.content.endsWith(SELLER_MARKER) ? message.content.slice(0, -SELLER_MARKER.length) : message.content);
  const style = analysis ? pickSignalStyle(analysis.signals) : undefined;
  const user = message.role === "user";
  const seller = user && message.content.endsWith(SELLER_MARKER);
  return (
    <div data-previous-entry={message.role}>
      {style && (
        <div className={cn("mb-0.5 inline-block rounded-full px-2 py-0.5 text-[10px]", style.pill)}>
          <b>{style.label}</b> {getSignalLines(analysis?.signals).join(" · ")}
        </div>
      )}
      <div className={cn("rounded-md border-l-2 px-2 py-1 text-xs", user ? "border-l-primary bg-primary/10" : style ? `${style.card} ${style.bar}` : "border-l-transparent")}>
        <div className="text-[10px] font-semibold text-muted-foreground">{seller ? "You" : user ? "Prospect" : "AI"}</div>
        <MarkdownRenderer content={text} />
      </div>
    </div>
  );
}

/**
 * The earlier exchanges, newest first: everything before the current pair, which is the newest
 * user message and what came after it. While its answer streams that is the user message alone,
 * so the previous answer stays listed.
 */
export function previousMessages(messages: readonly Message[]): Message[] {
  const newestFirst = [...messages].sort((a, b) => b.timestamp - a.timestamp);
  const current = newestFirst.findIndex((m) => m.role === "user");
  return current < 0 ? [] : newestFirst.slice(current + 1);
}

export interface LiveCallPanelProps {
  lastTranscription: string;
  lastAIResponse: string;
  isAIProcessing: boolean;
  conversation: Conversation;
  conversationMode: boolean;
  setConversationMode: (on: boolean) => void;
  currentSalesAnalysis?: Analysis;
}

function PanelBody(p: LiveCallPanelProps) {
  const hasAnswer = p.lastAIResponse !== "" || p.isAIProcessing;
  if (!p.lastTranscription && !hasAnswer) return null;
  const analysis = p.currentSalesAnalysis ?? (!p.isAIProcessing && p.lastAIResponse ? parseAnalysisJson(p.lastAIResponse) : undefined);
  const previous = previousMessages(p.conversation.messages);
  const mac = platformText().toLowerCase().includes("mac");
  const card = hasAnswer ? <AIResponseCard content={p.lastAIResponse} analysis={analysis} isStreaming={p.isAIProcessing} /> : null;
  return (
    <div data-view="LiveCallAnswer" className="rounded-lg border">
      <div className="flex items-center gap-2 border-b px-2 py-1.5">
        <Sparkles className="size-3.5" />
        <span data-answer-view-title="" className="text-xs font-semibold">
          {p.conversationMode ? "Conversation" : "AI Response"}
        </span>
        {analysis && hasDetectedSignal(analysis.signals) && <SignalFlash signals={analysis.signals} />}
        <div className="ml-auto flex items-center gap-1.5">
          <span className="text-[10px] text-muted-foreground">{mac ? "⌘+K" : "Ctrl+K"}</span>
          <Switch checked={p.conversationMode} onCheckedChange={p.setConversationMode} aria-label="Toggle view" />
          {p.lastAIResponse && <CopyButton content={analysis?.response || p.lastAIResponse} className="size-6" />}
        </div>
      </div>
      <div className="space-y-2 p-2">
        {p.conversationMode ? (
          <>
            {card}
            {p.lastTranscription && (
              <div data-prospect="" className="rounded-md border bg-background/40 p-2 text-sm">
                <div className="mb-0.5 flex items-center gap-1 text-[10px] font-semibold text-muted-foreground">
                  <Headphones className="size-3" /> Prospect
                </div>
                {p.lastTranscription}
              </div>
            )}
            {previous.length > 0 && (
              <div>
                <div className="mb-1 text-[10px] font-semibold uppercase text-muted-foreground">Previous</div>
                <div className="max-h-40 space-y-1.5 overflow-y-auto" data-previous="">
                  {previous.map((m) => (
                    <PreviousEntry key={m.id} message={m} />
                  ))}
                </div>
              </div>
            )}
          </>
        ) : (
          <>
            <p className="text-sm">
              <b>Prospect:</b> {p.lastTranscription}
            </p>
            {card}
          </>
        )}
      </div>
    </div>
  );
}

export function LiveCallPanel(props: LiveCallPanelProps) {
  // The panel opens with the call: its answers' renderer loads before the first one.
  useEffect(() => preloadMarkdown(), []);
  return (
    // A model answer that trips the renderer costs only this view: the raw text shows instead,
    // and a new answer gets a new try.
    <ErrorBoundary
      retryKey={props.lastAIResponse}
      onError={(error, info) => console.error("Failed to render live call answer:", error, info.componentStack)}
      fallback={
        <div data-view="LiveCallAnswer" className="whitespace-pre-wrap rounded-lg border p-2 text-sm">
          {props.lastAIResponse}
        </div>
      }
    >
      <PanelBody {...props} />
    </ErrorBoundary>
  );
}
