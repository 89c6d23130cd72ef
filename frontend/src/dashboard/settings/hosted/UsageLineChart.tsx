import { CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { usageDate, type UsageEntry } from "./hosted";

const shortDay = (v: string | number) => usageDate(v).toLocaleDateString("en-US", { month: "short", day: "numeric" });
const longDay = (v: string | number) => usageDate(v).toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });

export default function UsageLineChart({ data }: { data: UsageEntry[] }) {
  return (
    <ResponsiveContainer width="100%" height="100%">
      <LineChart data={data} margin={{ left: 12, right: 12 }}>
        <CartesianGrid vertical={false} />
        <XAxis dataKey="date" tickLine={false} axisLine={false} tickMargin={8} minTickGap={32} tickFormatter={shortDay} />
        <YAxis hide />
        <Tooltip wrapperStyle={{ width: 150 }} labelFormatter={(v) => longDay(v as string)} />
        <Line dataKey="requests" name="Requests" type="monotone" stroke="var(--chart-1, currentColor)" strokeWidth={2} dot={false} />
      </LineChart>
    </ResponsiveContainer>
  );
}
