import { RefreshCw } from "lucide-react";
import { CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { Button } from "../../../core/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../../core/ui/card";
import { cn } from "../../../core/ui/cn";
import { formatCompactNumber, usageDate } from "./hosted";

export interface UsageChartProps {
  loading: boolean;
  onRefresh: () => void;
  data: { date: string | number; requests: number }[];
  totalTokens: number;
}

const shortDay = (v: string | number) => usageDate(v).toLocaleDateString("en-US", { month: "short", day: "numeric" });
const longDay = (v: string | number) => usageDate(v).toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });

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
          <ResponsiveContainer width="100%" height="100%">
            <LineChart data={data} margin={{ left: 12, right: 12 }}>
              <CartesianGrid vertical={false} />
              <XAxis dataKey="date" tickLine={false} axisLine={false} tickMargin={8} minTickGap={32} tickFormatter={shortDay} />
              <YAxis hide />
              <Tooltip wrapperStyle={{ width: 150 }} labelFormatter={(v) => longDay(v as string)} />
              <Line dataKey="requests" name="Requests" type="monotone" stroke="var(--chart-1, currentColor)" strokeWidth={2} dot={false} />
            </LineChart>
          </ResponsiveContainer>
        </div>
      </CardContent>
    </Card>
  );
}
