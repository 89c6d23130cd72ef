import { BarChart3 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../core/host";
import { PageLayout } from "../core/views/PageLayout";
import { EmptyState } from "../core/views/EmptyState";
import { Card, CardContent, CardHeader, CardTitle } from "../core/ui/card";
import { Button } from "../core/ui/button";

export interface UsageEntry {
  date: string | number;
  requests: number;
}
export interface Usage {
  data: UsageEntry[];
  totalTokens: number;
}

/** Reads the hosted service's usage answer; anything unexpected is an empty record. */
export function readUsage(answer: unknown): Usage {
  if (answer && typeof answer === "object" && (answer as { success?: unknown }).success === true) {
    const a = answer as { data?: unknown; total_tokens_used?: unknown };
    return {
      data: Array.isArray(a.data) ? (a.data as UsageEntry[]) : [],
      totalTokens: typeof a.total_tokens_used === "number" ? a.total_tokens_used : 0,
    };
  }
  return { data: [], totalTokens: 0 };
}

export function useActivity() {
  const [usage, setUsage] = useState<Usage>({ data: [], totalTokens: 0 });
  const [loading, setLoading] = useState(true);
  const seq = useRef(0);
  const refresh = useCallback(async () => {
    const mine = ++seq.current;
    setLoading(true);
    let next: Usage;
    try {
      next = readUsage(await invoke("get_activity"));
    } catch (e) {
      console.error("Failed to load activity:", e);
      next = { data: [], totalTokens: 0 };
    }
    if (mine !== seq.current) return;
    setUsage(next);
    setLoading(false);
  }, []);
  useEffect(() => {
    void refresh();
  }, [refresh]);
  return { usage, loading, refresh };
}

export function DashboardPage() {
  const { usage, loading, refresh } = useActivity();
  const requests = usage.data.reduce((n, e) => n + (typeof e.requests === "number" ? e.requests : 0), 0);
  return (
    <PageLayout title="Dashboard" description="Usage of the hosted AI service">
      <Card data-testid="usage-card">
        <CardHeader className="flex-row items-center justify-between">
          <CardTitle>Usage</CardTitle>
          <Button variant="outline" size="sm" onClick={() => void refresh()} disabled={loading}>
            Refresh
          </Button>
        </CardHeader>
        <CardContent>
          {loading ? (
            <EmptyState isLoading title="" />
          ) : usage.data.length === 0 ? (
            <EmptyState icon={BarChart3} title="No usage yet" description={`${usage.totalTokens} tokens used`} />
          ) : (
            <div className="flex gap-8 text-sm">
              <div>
                <div className="text-2xl font-semibold" data-testid="usage-requests">{requests}</div>
                <div className="text-muted-foreground">requests</div>
              </div>
              <div>
                <div className="text-2xl font-semibold" data-testid="usage-tokens">{usage.totalTokens}</div>
                <div className="text-muted-foreground">tokens used</div>
              </div>
            </div>
          )}
        </CardContent>
      </Card>
    </PageLayout>
  );
}
