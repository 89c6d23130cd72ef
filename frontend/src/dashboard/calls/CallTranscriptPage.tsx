import { BarChart3, Check, Download, ExternalLink, FileText, Trash2 } from "lucide-react";
import { memo, useEffect, useMemo, useRef } from "react";
import { useNavigate, useParams } from "react-router-dom";
import { useAppStore } from "../../core/app/AppProvider";
import { Badge } from "../../core/ui/badge";
import { Button } from "../../core/ui/button";
import { cn } from "../../core/ui/cn";
import { Spinner } from "../../core/ui/spinner";
import { DeleteConfirmDialog } from "../../core/views/DeleteConfirmDialog";
import { EmptyState } from "../../core/views/EmptyState";
import { MarkdownRenderer } from "../../core/views/MarkdownRenderer";
import { PageLayout } from "../../core/views/PageLayout";
import { CallAnalyticsPanel } from "../analytics/CallAnalyticsPanel";
import { useController, useStore } from "../../core/state/hooks";
import { buildTranscript, formatEntryTime, transcriptCounts, type EntryKind, type TranscriptEntry } from "./transcript";
import { TranscriptController } from "./TranscriptController";
import { useConversationList } from "./useConversationList";
import { useProgressive } from "./useProgressive";
import { Timers } from "../../core/state/timers";

const KINDS: { kind: EntryKind; badge: string; dot: string; bar: string; text: string }[] = [
  { kind: "prospect", badge: "Prospect", dot: "bg-slate-500", bar: "bg-slate-500", text: "bg-slate-500/15 text-slate-600" },
  { kind: "seller-question", badge: "You asked", dot: "bg-primary", bar: "bg-primary", text: "bg-primary/15 text-primary" },
  { kind: "suggested-response", badge: "Suggested reply", dot: "bg-emerald-500", bar: "bg-emerald-500", text: "bg-emerald-500/15 text-emerald-600" },
  { kind: "seller-tip", badge: "Coach tip", dot: "bg-violet-500", bar: "bg-violet-500", text: "bg-violet-500/15 text-violet-600" },
];
const STYLE = Object.fromEntries(KINDS.map((k) => [k.kind, k])) as Record<EntryKind, (typeof KINDS)[number]>;
const SCROLL_DELAY_MS = 100;

function KindBadge({ kind }: { kind: EntryKind }) {
  const s = STYLE[kind];
  return <span className={cn("rounded-md px-2 py-0.5 text-xs font-medium", s.text)}>{s.badge}</span>;
}

export function DeleteConfirmOverlay({ deleteConfirm, cancelDelete, confirmDelete }: { deleteConfirm: string | null; cancelDelete: () => void; confirmDelete: () => void }) {
  return (
    <DeleteConfirmDialog
      open={deleteConfirm !== null}
      showClose={false}
      role="alertdialog"
      data-testid="delete-confirm"
      title="Delete Conversation"
      question="Are you sure you want to delete this conversation? This action cannot be undone."
      onClose={cancelDelete}
      onConfirm={confirmDelete}
    />
  );
}

// Entries keep their identity while more of the transcript is drawn, so each is rendered once.
const EntryCard = memo(function EntryCard({ entry: e }: { entry: TranscriptEntry }) {
  return (
    <li className="flex flex-col gap-3" data-testid="transcript-entry" data-kind={e.kind}>
      {e.dayDivider && (
        <div className="flex items-center gap-2 text-xs text-muted-foreground" data-testid="day-divider">
          <span className="h-px flex-1 bg-border" />
          {e.dayDivider}
          <span className="h-px flex-1 bg-border" />
        </div>
      )}
      <div className="flex gap-3">
        <div className="flex flex-col items-center pt-3">
          <span className={cn("size-2.5 rounded-full", STYLE[e.kind].dot)} />
          <span className="mt-1 w-px flex-1 bg-border" />
        </div>
        <div className="surface-card min-w-0 flex-1 overflow-hidden rounded-lg border">
          <div className={cn("h-1", STYLE[e.kind].bar)} />
          <div className="flex flex-col gap-2 p-3">
            <div className="flex items-center justify-between gap-2">
              <KindBadge kind={e.kind} />
              <span className="text-xs text-muted-foreground">{formatEntryTime(e.timestamp)}</span>
            </div>
            <div className="text-sm" data-testid="entry-content">
              <MarkdownRenderer>{e.content}</MarkdownRenderer>
            </div>
          </div>
        </div>
      </div>
    </li>
  );
});

export function CallTranscriptPage() {
  const { conversationId = "" } = useParams();
  // A new id is a new page: its own analytics controller and state.
  return <TranscriptView key={conversationId} conversationId={conversationId} />;
}

function TranscriptView({ conversationId }: { conversationId: string }) {
  const navigate = useNavigate();
  const settings = useAppStore();
  const [{ conversation, stored, panelOpen }, transcript] = useController(() => new TranscriptController(conversationId, () => settings.getState()));
  const analyticsState = useStore(transcript.analytics);
  const [listState, list] = useConversationList(false);
  const anchor = useRef<HTMLDivElement>(null);

  const messages = useMemo(() => conversation?.messages ?? [], [conversation]);
  const entries = useMemo(() => buildTranscript(messages), [messages]);
  const counts = useMemo(() => transcriptCounts(messages), [messages]);

  const drawn = useProgressive(entries.length);
  const allDrawn = drawn === entries.length;

  // Once the last entry is drawn, so the scroll reaches the real end.
  useEffect(() => {
    if (messages.length === 0 || !allDrawn) return;
    const timers = new Timers();
    timers.later(SCROLL_DELAY_MS, () => anchor.current?.scrollIntoView({ behavior: "smooth" }));
    return () => timers.cancelAll();
  }, [messages.length, allDrawn]);

  const openAnalytics = () => transcript.openAnalytics();

  const right = (
    <div className="flex flex-wrap items-center justify-end gap-2">
      <Button variant="outline" size="sm" disabled={listState.isAttached} onClick={() => void list.handleAttachToOverlay(conversationId)}>
        {listState.isAttached ? (
          <>
            <Check className="text-green-600" /> Attached
          </>
        ) : (
          <>
            <ExternalLink /> Open in Overlay
          </>
        )}
      </Button>
      <Button variant={stored ? "outline" : "default"} size="sm" disabled={analyticsState.isGenerating || counts.entries === 0} onClick={openAnalytics} data-testid="analytics-button">
        {analyticsState.isGenerating ? (
          <>
            <Spinner /> Analysing…
          </>
        ) : (
          <>
            <BarChart3 /> {stored ? "View Analytics" : "Create Analytics"}
          </>
        )}
      </Button>
      <Button variant="outline" size="sm" disabled={listState.isDownloaded} onClick={() => list.handleDownload(conversation ?? undefined)}>
        {listState.isDownloaded ? (
          <>
            <Check className="text-green-600" /> Downloaded
          </>
        ) : (
          <>
            <Download /> Download
          </>
        )}
      </Button>
      <Button variant="destructive" size="sm" onClick={() => list.handleDeleteConfirm(conversationId)}>
        <Trash2 /> Delete
      </Button>
    </div>
  );

  return (
    <div data-view="CallTranscriptPage" data-conversation={conversationId} data-loaded={conversation === undefined ? "false" : "true"} className="h-full">
      <PageLayout
        title={conversation?.title || "Call Transcript"}
        description={`${counts.entries} entries · ${counts.prospect} prospect · ${counts.suggested} suggested replies`}
        allowBackButton
        rightSlot={right}
      >
        {counts.entries === 0 ? (
          <EmptyState icon={FileText} title="No transcript yet" description="Start a call session to begin recording" isLoading={conversation === undefined} />
        ) : (
          <>
            <div className="flex flex-wrap items-center gap-3 text-sm" data-testid="transcript-summary">
              <Badge variant="secondary">{counts.prospect} prospect turns</Badge>
              <Badge variant="secondary">{counts.suggested} suggested replies</Badge>
              {stored && analyticsState.analytics && (
                <button type="button" className="text-primary underline-offset-2 hover:underline" onClick={openAnalytics}>
                  Deal score: {analyticsState.analytics.deal_score}/100
                </button>
              )}
            </div>
            <div className="flex flex-wrap gap-3" data-testid="transcript-legend">
              {KINDS.map((k) => (
                <span key={k.kind} className="flex items-center gap-1.5">
                  <span className={cn("size-2 rounded-full", k.dot)} />
                  <KindBadge kind={k.kind} />
                </span>
              ))}
            </div>
            <ol className="flex flex-col gap-3" data-testid="transcript" data-complete={allDrawn ? "true" : "false"}>
              {entries.slice(0, drawn).map((e) => (
                <EntryCard key={e.id} entry={e} />
              ))}
            </ol>
          </>
        )}
        <div ref={anchor} />
      </PageLayout>
      <DeleteConfirmOverlay
        deleteConfirm={listState.deleteConfirm}
        cancelDelete={() => list.cancelDelete()}
        confirmDelete={() => void list.confirmDelete().finally(() => navigate(-1))}
      />
      <CallAnalyticsPanel
        open={panelOpen}
        onClose={() => transcript.closeAnalytics()}
        analytics={analyticsState.analytics}
        isGenerating={analyticsState.isGenerating}
        error={analyticsState.error}
        errorDetail={analyticsState.errorDetail}
        onRegenerate={() => void transcript.generate()}
        conversationTitle={conversation?.title}
      />
    </div>
  );
}
