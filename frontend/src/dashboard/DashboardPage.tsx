import { useController } from "../core/state/hooks";
import { PageLayout } from "../core/views/PageLayout";
import { ActivityController } from "./ActivityController";
import { HostedApiPanel } from "./settings/hosted/HostedApiPanel";
import { UsageChart } from "./settings/hosted/UsageChart";

export function DashboardPage() {
  const [{ usage, loading }, activity] = useController(() => new ActivityController());
  return (
    <PageLayout title="Dashboard" description="Usage of the hosted AI service">
      <HostedApiPanel />
      <UsageChart loading={loading} onRefresh={() => void activity.refresh()} data={usage.data} totalTokens={usage.totalTokens} />
    </PageLayout>
  );
}
