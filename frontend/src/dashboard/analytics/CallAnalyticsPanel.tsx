import { AlertTriangle, DollarSign, ShieldAlert, Swords, TrendingUp } from "lucide-react";
import type { ReactNode } from "react";
import { PolarAngleAxis, RadialBar, RadialBarChart } from "recharts";
import { Button } from "../../core/ui/button";
import { cn } from "../../core/ui/cn";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../core/ui/dialog";
import { Spinner } from "../../core/ui/spinner";
import { chipText, outcomeLabel, readOutcome, scoreColour, talkShares, type CallAnalysis, type Outcome } from "./analysis";

export interface CallAnalyticsPanelProps {
  open: boolean;
  onClose: () => void;
  analytics: CallAnalysis | null;
  isGenerating: boolean;
  error: string | null;
  errorDetail?: string | null;
  onRegenerate: () => void;
  conversationTitle?: string;
}

const OUTCOME_STYLE: Record<Outcome, string> = {
  won: "bg-emerald-500 text-white",
  lost: "bg-red-500 text-white",
  follow_up: "bg-amber-500 text-white",
  no_decision: "bg-slate-500 text-white",
  unknown: "bg-muted text-muted-foreground",
};

const STAGE_STYLE: Record<string, string> = {
  discovery: "bg-sky-500/15 text-sky-600",
  evaluation: "bg-violet-500/15 text-violet-600",
  decision: "bg-amber-500/15 text-amber-600",
  closing: "bg-emerald-500/15 text-emerald-600",
};

const RING = 144; // 9rem
// The circle of radius 54 with a stroke of 10 in a 128-unit square, scaled to the ring's size.
const INNER = (49 / 64) * (RING / 2);
const OUTER = (59 / 64) * (RING / 2);

/** The deal score as a 270-degree gauge that starts at the upper left and runs clockwise. */
export function DealScoreRing({ score }: { score: number }) {
  const colour = scoreColour(score);
  const value = Math.max(0, Math.min(100, score));
  return (
    <div className="relative shrink-0" style={{ width: RING, height: RING }} data-testid="deal-score-ring" data-colour={colour}>
      <RadialBarChart width={RING} height={RING} cx={RING / 2} cy={RING / 2} innerRadius={INNER} outerRadius={OUTER} startAngle={135} endAngle={-135} data={[{ value }]} barSize={OUTER - INNER}>
        <PolarAngleAxis type="number" domain={[0, 100]} tick={false} axisLine={false} />
        <RadialBar dataKey="value" fill={colour} background={{ fill: "currentColor", opacity: 0.1 }} cornerRadius={(OUTER - INNER) / 2} animationDuration={1000} isAnimationActive />
      </RadialBarChart>
      <div className="absolute inset-0 flex flex-col items-center justify-center">
        <span className="text-3xl font-bold" style={{ color: colour }} data-testid="deal-score">
          {score}
        </span>
        <span className="text-xs text-muted-foreground">Deal Score</span>
      </div>
    </div>
  );
}

export function TalkRatioBar({ rep, prospect }: { rep: number; prospect: number }) {
  const s = talkShares(rep, prospect);
  return (
    <div className="flex flex-col gap-1.5" data-testid="talk-ratio">
      <div className="flex justify-between whitespace-pre text-xs font-medium">
        <span>{`You  ${s.rep}%`}</span>
        <span>{`${s.prospect}%  Prospect`}</span>
      </div>
      <div className="h-2.5 w-full overflow-hidden rounded-full bg-muted">
        <div className="h-full bg-primary" style={{ width: `${s.rep}%` }} />
      </div>
      {s.tooMuch && <p className="text-xs text-amber-600">⚠ You talked too much. Aim for under 50%.</p>}
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{title}</h3>
      {children}
    </section>
  );
}

function Chips({ title, items, className }: { title: string; items: string[]; className: string }) {
  return (
    <div className="flex flex-col gap-1">
      <span className="text-xs font-medium">{title}</span>
      <div className="flex flex-wrap gap-1">
        {items.length === 0 ? (
          <span className="text-xs text-muted-foreground">None detected</span>
        ) : (
          items.map((t, i) => (
            <span key={i} className={cn("rounded-full px-2 py-0.5 text-xs", className)}>
              {chipText(t)}
            </span>
          ))
        )}
      </div>
    </div>
  );
}

function TextList({ title, items, empty }: { title: string; items: string[]; empty: string }) {
  return (
    <div className="flex flex-col gap-1">
      <span className="text-xs font-medium">{title}</span>
      {items.length === 0 ? (
        <span className="text-xs text-muted-foreground">{empty}</span>
      ) : (
        <ul className="list-disc pl-5 text-sm">
          {items.map((t, i) => (
            <li key={i}>{t}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

function Tile({ icon, label, value, className }: { icon: ReactNode; label: string; value: number; className: string }) {
  return (
    <div className={cn("flex flex-col items-center gap-1 rounded-lg border p-3", className)}>
      {icon}
      <span className="text-xs">{label}</span>
      <span className="text-lg font-semibold">{value}</span>
    </div>
  );
}

function Scorecard({ a }: { a: CallAnalysis }) {
  const outcome = readOutcome(a.outcome);
  const who = [a.prospect_name, a.company_name].filter((x) => x).join(" · ");
  return (
    <div className="flex flex-col gap-5" data-testid="scorecard">
      <div className="flex gap-4">
        <DealScoreRing score={a.deal_score} />
        <div className="flex min-w-0 flex-col gap-2">
          <div className="flex flex-wrap gap-2">
            <span className={cn("rounded-full px-2.5 py-0.5 text-xs font-medium", OUTCOME_STYLE[outcome])} data-testid="outcome-pill">
              {outcomeLabel(a.outcome)}
            </span>
            <span className={cn("rounded-full px-2.5 py-0.5 text-xs font-medium uppercase", STAGE_STYLE[a.final_stage] ?? "bg-muted text-muted-foreground")}>{a.final_stage}</span>
          </div>
          {who && <p className="text-sm font-medium">{who}</p>}
          {a.call_summary && <p className="text-sm text-muted-foreground">{a.call_summary}</p>}
        </div>
      </div>
      <div className="grid grid-cols-4 gap-2">
        <Tile icon={<ShieldAlert className="size-4" />} label="Objections" value={a.objection_count} className="text-red-600" />
        <Tile icon={<TrendingUp className="size-4" />} label="Buy Signals" value={a.buy_signal_count} className="text-emerald-600" />
        <Tile icon={<Swords className="size-4" />} label="Competitors" value={a.competitor_count} className="text-amber-600" />
        <Tile icon={<AlertTriangle className="size-4" />} label="Pain Points" value={a.pain_points?.length ?? 0} className="text-orange-600" />
      </div>
      <Section title="Talk Ratio">
        <TalkRatioBar rep={a.rep_talk_ratio} prospect={a.prospect_talk_ratio} />
      </Section>
      <Section title="Signal Breakdown">
        <Chips title="Objections" items={a.objection_types} className="bg-red-500/15 text-red-600" />
        <Chips title="Buy Signals" items={a.buy_signal_types} className="bg-emerald-500/15 text-emerald-600" />
        <Chips title="Competitors" items={a.competitors_mentioned} className="bg-amber-500/15 text-amber-600" />
      </Section>
      <Section title="CRM Extract">
        <TextList title="Pain Points" items={a.pain_points} empty="None captured" />
        <TextList title="Next Steps" items={a.next_steps} empty="No next steps agreed" />
        <div className="flex flex-wrap gap-2 text-xs">
          {a.budget_mentioned && (
            <span className="flex items-center gap-1 rounded-full bg-emerald-500/15 px-2 py-0.5 text-emerald-600">
              <DollarSign className="size-3" /> Budget mentioned
            </span>
          )}
          {a.timeline_mentioned && <span className="rounded-full bg-blue-500/15 px-2 py-0.5 text-blue-600">{a.timeline_mentioned}</span>}
          {a.follow_up_date && <span className="rounded-full bg-violet-500/15 px-2 py-0.5 text-violet-600">Follow up: {a.follow_up_date}</span>}
        </div>
      </Section>
      <Section title="Coach Verdict">
        <div className="rounded-lg border border-violet-500/30 bg-violet-500/10 p-3 text-sm">{a.ai_verdict}</div>
      </Section>
      <div className="grid grid-cols-2 gap-3">
        <Section title="What Went Well">
          <div className="rounded-lg border border-green-500/30 bg-green-500/10 p-3 text-sm" data-testid="strengths">
            {a.strengths.length === 0 ? "—" : <ul className="list-disc pl-4">{a.strengths.map((t, i) => <li key={i}>{t}</li>)}</ul>}
          </div>
        </Section>
        <Section title="What To Fix">
          <div className="rounded-lg border border-red-500/30 bg-red-500/10 p-3 text-sm" data-testid="improvements">
            {a.improvements.length === 0 ? "—" : <ul className="list-disc pl-4">{a.improvements.map((t, i) => <li key={i}>{t}</li>)}</ul>}
          </div>
        </Section>
      </div>
    </div>
  );
}

export function CallAnalyticsPanel({ open, onClose, analytics, isGenerating, error, errorDetail, onRegenerate, conversationTitle }: CallAnalyticsPanelProps) {
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent className="flex max-h-[90vh] max-w-[42rem] flex-col gap-4 overflow-hidden" data-testid="call-analytics-panel">
        <div className="flex items-start justify-between gap-4 pr-6">
          <div className="flex flex-col gap-1">
            <DialogTitle>Call Analytics</DialogTitle>
            <DialogDescription className={conversationTitle ? undefined : "sr-only"}>{conversationTitle || "Call Analytics"}</DialogDescription>
          </div>
          {analytics && !isGenerating && (
            <Button variant="outline" size="sm" onClick={onRegenerate}>
              Regenerate
            </Button>
          )}
        </div>
        <div className="flex flex-col gap-4 overflow-y-auto pr-1">
          {isGenerating ? (
            <div className="flex flex-col items-center gap-2 py-12 text-center" role="status">
              <Spinner className="size-6" />
              <p className="font-medium">Analysing your call…</p>
              <p className="text-sm text-muted-foreground">Reviewing transcript, detecting signals, building scorecard</p>
            </div>
          ) : (
            <>
              {error && (
                <div className="flex flex-col items-start gap-2 rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm" role="alert">
                  <p className="text-destructive">{error}</p>
                  {errorDetail && <p className="text-xs text-muted-foreground">{errorDetail}</p>}
                  <Button variant="outline" size="sm" onClick={onRegenerate}>
                    Try Again
                  </Button>
                </div>
              )}
              {analytics && <Scorecard a={analytics} />}
            </>
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}
