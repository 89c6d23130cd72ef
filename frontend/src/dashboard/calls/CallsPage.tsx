import { Clock, Phone, Plus, Search } from "lucide-react";
import { Suspense, lazy, memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { ConversationSummary } from "../../core/data/conversations";
import { useNavigate } from "react-router-dom";
import { EmptyState } from "../../core/views/EmptyState";
import { PageLayout } from "../../core/views/PageLayout";
import { Badge } from "../../core/ui/badge";
import { Button } from "../../core/ui/button";
import { Input } from "../../core/ui/input";
import { filterDayGroups, formatCardTime, groupCallsByDay } from "./transcript";
import { useConversationList } from "./useConversationList";
import { useProgressive } from "./useProgressive";
import { Timers } from "../../core/state/timers";

// The dialog's code (its selects, the product and language pickers) is not needed for the
// list's first frame: it loads once the list has painted, and the dialog mounts when first
// opened (then stays, so its fields are kept between openings).
const loadNewCallDialog = () => import("./NewCallDialog");
const NewCallDialog = lazy(() => loadNewCallDialog().then((m) => ({ default: m.NewCallDialog })));

// Rows keep their identity while more of the list is drawn, so each is rendered once.
const CallCard = memo(function CallCard({ call, onOpen }: { call: ConversationSummary; onOpen: (id: string) => void }) {
  return (
    <button
      type="button"
      data-testid="call-card"
      data-id={call.id}
      onClick={() => onOpen(call.id)}
      className="surface-card flex items-center gap-3 rounded-lg border px-4 py-3 text-left hover:bg-accent"
    >
      <Clock className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
      <span className="min-w-0 flex-1 truncate font-medium">{call.title}</span>
      <Badge variant="secondary">{call.messageCount} exchanges</Badge>
      <Badge variant="outline">{formatCardTime(call.updatedAt)}</Badge>
    </button>
  );
});

/**
 * The page's frame. `loading` marks it as the live view ("data-view", "data-loading"); the
 * dashboard's first frame draws it unmarked, before the page's code has loaded.
 */
export function CallsLayout({ loading, children, dialog }: { loading?: boolean; children: ReactNode; dialog?: ReactNode }) {
  const marks = loading === undefined ? {} : { "data-view": "CallsPage", "data-loading": loading ? "true" : "false" };
  return (
    <div {...marks} className="h-full">
      <PageLayout title="All Call Session" description="View and manage your sales call history">
        {children}
      </PageLayout>
      {dialog}
    </div>
  );
}

/** What the page shows while there is no call. */
export function NoCalls({ isLoading, onStart }: { isLoading: boolean; onStart?: () => void }) {
  return (
    <div className="flex flex-col items-center">
      <EmptyState icon={Phone} title="No call sessions found" description="Start your first sales call to get started" isLoading={isLoading} />
      <Button onClick={onStart}>
        <Plus /> Start New Call
      </Button>
    </div>
  );
}

export function CallsPage() {
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const open = useCallback((id: string) => navigateRef.current(`/calls/view/${id}`), []);
  const [state, list] = useConversationList(true);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [dialogMounted, setDialogMounted] = useState(false);
  const openDialog = () => {
    setDialogMounted(true);
    setDialogOpen(true);
  };
  useEffect(() => {
    if (state.isLoading) return;
    // After the frame that shows the list, so its evaluation does not hold that frame back. Once
    // asked for, the code loads even if the page goes: only the frame is the effect's.
    const timers = new Timers();
    timers.frame(() => new Timers().later(0, () => void loadNewCallDialog().catch(() => undefined)));
    return () => timers.cancelAll();
  }, [state.isLoading]);
  const groups = useMemo(() => groupCallsByDay(state.conversations), [state.conversations]);
  const shown = useMemo(() => filterDayGroups(groups, state.search), [groups, state.search]);
  const empty = groups.length === 0;
  const total = useMemo(() => shown.reduce((n, g) => n + g.calls.length, 0), [shown]);
  let budget = useProgressive(total);

  return (
    <CallsLayout
      loading={state.isLoading}
      dialog={
        dialogMounted && (
          <Suspense fallback={null}>
            <NewCallDialog isOpen={dialogOpen} onOpenChange={setDialogOpen} />
          </Suspense>
        )
      }
    >
      {empty ? (
        <NoCalls isLoading={state.isLoading} onStart={openDialog} />
      ) : (
        <>
          <div className="flex items-center gap-2">
            <div className="relative flex-1">
              <Search className="pointer-events-none absolute left-2.5 top-2.5 size-4 text-muted-foreground" aria-hidden="true" />
              <Input className="pl-8" placeholder="Search call sessions..." value={state.search} onChange={(e) => list.setSearch(e.target.value)} />
            </div>
            <Button title="Start a new call session" onClick={openDialog}>
              <Plus /> New Call
            </Button>
          </div>
          {shown.map((g) => {
            if (budget <= 0) return null;
            const calls = g.calls.slice(0, budget);
            budget -= calls.length;
            return (
              <section key={g.key} data-testid="call-day" className="flex flex-col gap-2">
                <h2 className="text-sm font-semibold text-muted-foreground">{g.heading}</h2>
                {calls.map((c) => (
                  <CallCard key={c.id} call={c} onOpen={open} />
                ))}
              </section>
            );
          })}
        </>
      )}
    </CallsLayout>
  );
}
