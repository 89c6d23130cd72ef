// The hosted service's usage shown on the dashboard: read on mount and on each refresh.
import { hosted } from "../core/host";
import { isObject } from "../core/settings/readers";
import { Store } from "../core/state/store";
import { usageDate, type UsageEntry } from "./settings/hosted/hosted";

export interface Usage {
  data: UsageEntry[];
  totalTokens: number;
}

const EMPTY: Usage = { data: [], totalTokens: 0 };

function isUsageEntry(e: unknown): e is UsageEntry {
  if (!isObject(e)) return false;
  const { date, requests } = e as { date?: unknown; requests?: unknown };
  if (typeof date !== "string" && (typeof date !== "number" || !Number.isFinite(date))) return false;
  if (Number.isNaN(usageDate(date).getTime())) return false;
  return typeof requests === "number" && Number.isFinite(requests) && requests >= 0;
}

/** Reads the service's usage answer; an entry the chart could not draw is left out, anything else unexpected is an empty record. */
export function readUsage(answer: unknown): Usage {
  if (!isObject(answer) || answer.success !== true) return EMPTY;
  const { data, total_tokens_used: total } = answer as { data?: unknown; total_tokens_used?: unknown };
  return {
    data: Array.isArray(data) ? data.filter(isUsageEntry).map(({ date, requests }) => ({ date, requests })) : [],
    totalTokens: typeof total === "number" && Number.isFinite(total) ? total : 0,
  };
}

export interface ActivityState {
  usage: Usage;
  loading: boolean;
}

export class ActivityController extends Store<ActivityState> {
  // Only the latest read is shown; one still running when the page goes is dropped.
  private reads = 0;

  constructor(private readonly getActivity: () => Promise<unknown> = () => hosted.getActivity()) {
    super({ usage: EMPTY, loading: true });
  }

  override start(): void {
    this.onStop(() => this.reads++);
    void this.refresh();
  }

  async refresh(): Promise<void> {
    const mine = ++this.reads;
    this.update({ loading: true });
    let next: Usage;
    try {
      next = readUsage(await this.getActivity());
    } catch (e) {
      console.error("Failed to load activity:", e);
      next = EMPTY;
    }
    if (mine !== this.reads) return;
    this.update({ usage: next, loading: false });
  }
}
