import { RefreshCw } from "lucide-react";
import { Suspense, lazy } from "react";
import { Button } from "../../../core/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../../core/ui/card";
import { cn } from "../../../core/ui/cn";
import { formatCompactNumber, type UsageEntry } from "./hosted";

export interface UsageChartProps {
  loading: boolean;
  onRefresh: () => void;
  data: UsageEntry[];
  totalTokens: number;
}

// The chart library is large and only this card draws with it: it loads with the card.
const UsageLineChart = lazy(() => import("./UsageLineChart"));

export function UsageChart({ loading, onRefresh, data, totalTokens }: UsageChartProps) {
  const requests = data.reduce((n, e) => n + (typeof e.requests === "number" ? e.requests : 0), 0);
  return (
    <Card data-testid="usage-card">
      <CardHeader className="flex-row items-start justify-between">
        <div className="flex flex-col gap-1.5">
          <CardTitle>Halvora Usage</CardTitle>
          <CardDescription>Your current monthly usage of Halvora's API</CardDescription>
        </div>
        <Button variant="outline" size="icon" aria-label="Refresh usage" disabled={loading} onClick={onRefresh}>
          <RefreshCw className={cn(loading && "animate-spin")} />
        </Button>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <div className="grid grid-cols-2 gap-4">
          <div className="rounded-lg border p-3">
            <div className="text-xs text-muted-foreground">Total Requests</div>
            <div className="text-2xl font-semibold" data-testid="usage-requests">
              {formatCompactNumber(requests)}
            </div>
          </div>
          <div className="rounded-lg border p-3">
            <div className="text-xs text-muted-foreground">Total Tokens</div>
            <div className="text-2xl font-semibold" data-testid="usage-tokens">
              {formatCompactNumber(totalTokens)}
            </div>
          </div>
        </div>
        <div style={{ height: 250 }} className="w-full" data-testid="usage-chart">
          <Suspense fallback={null}>
            <UsageLineChart data={data} />
          </Suspense>
        </div>
      </CardContent>
    </Card>
  );
}
