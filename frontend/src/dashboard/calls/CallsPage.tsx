import { Clock, Phone, Plus, Search } from "lucide-react";
import { useMemo, useState } from "react";
import { useNavigate } from "react-router-dom";
import { EmptyState } from "../../core/views/EmptyState";
import { PageLayout } from "../../core/views/PageLayout";
import { Badge } from "../../core/ui/badge";
import { Button } from "../../core/ui/button";
import { Input } from "../../core/ui/input";
import { NewCallDialog } from "./NewCallDialog";
import { filterDayGroups, formatCardTime, groupCallsByDay } from "./transcript";
import { useConversationList } from "./useConversationList";

export function CallsPage() {
  const navigate = useNavigate();
  const [state, list] = useConversationList(true);
  const [dialogOpen, setDialogOpen] = useState(false);
  const groups = useMemo(() => groupCallsByDay(state.conversations), [state.conversations]);
  const shown = useMemo(() => filterDayGroups(groups, state.search), [groups, state.search]);
  const empty = groups.length === 0;

  return (
    <div data-view="CallsPage" data-loading={state.isLoading ? "true" : "false"} className="h-full">
      <PageLayout title="All Call Session" description="View and manage your sales call history">
        {empty ? (
          <div className="flex flex-col items-center">
            <EmptyState icon={Phone} title="No call sessions found" description="Start your first sales call to get started" isLoading={state.isLoading} />
            <Button onClick={() => setDialogOpen(true)}>
              <Plus /> Start New Call
            </Button>
          </div>
        ) : (
          <>
            <div className="flex items-center gap-2">
              <div className="relative flex-1">
                <Search className="pointer-events-none absolute left-2.5 top-2.5 size-4 text-muted-foreground" aria-hidden="true" />
                <Input className="pl-8" placeholder="Search call sessions..." value={state.search} onChange={(e) => list.setSearch(e.target.value)} />
              </div>
              <Button title="Start a new call session" onClick={() => setDialogOpen(true)}>
                <Plus /> New Call
              </Button>
            </div>
            {shown.map((g) => (
              <section key={g.key} data-testid="call-day" className="flex flex-col gap-2">
                <h2 className="text-sm font-semibold text-muted-foreground">{g.heading}</h2>
                {g.calls.map((c) => (
                  <button
                    key={c.id}
                    type="button"
                    data-testid="call-card"
                    data-id={c.id}
                    onClick={() => navigate(`/calls/view/${c.id}`)}
                    className="surface-card flex items-center gap-3 rounded-lg border px-4 py-3 text-left hover:bg-accent"
                  >
                    <Clock className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
                    <span className="min-w-0 flex-1 truncate font-medium">{c.title}</span>
                    <Badge variant="secondary">{c.messages.length} exchanges</Badge>
                    <Badge variant="outline">{formatCardTime(c.updatedAt)}</Badge>
                  </button>
                ))}
              </section>
            ))}
          </>
        )}
      </PageLayout>
      <NewCallDialog isOpen={dialogOpen} onOpenChange={setDialogOpen} />
    </div>
  );
}
