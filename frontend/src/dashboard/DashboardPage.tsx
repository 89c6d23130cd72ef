import { useCallback, useEffect, useRef, useState } from "react";
import { hosted } from "../core/host";
import { PageLayout } from "../core/views/PageLayout";
import { HostedApiPanel } from "./settings/hosted/HostedApiPanel";
import { UsageChart } from "./settings/hosted/UsageChart";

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
      next = readUsage(await hosted.getActivity());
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
  return (
    <PageLayout title="Dashboard" description="Usage of the hosted AI service">
      <HostedApiPanel />
      <UsageChart loading={loading} onRefresh={() => void refresh()} data={usage.data} totalTokens={usage.totalTokens} />
    </PageLayout>
  );
}
