// What a window shows in place of a page that failed to render: the dashboard's card, the bar's row.
import { AlertCircle, RotateCw } from "lucide-react";
import { Button } from "../ui/button";
import logo from "../../assets/logo.svg";

export function ErrorFallback({ onReload = () => window.location.reload() }: { onReload?: () => void }) {
  return (
    <div role="alert" className="flex h-full w-full items-center justify-center bg-background p-6">
      <div className="surface-card flex max-w-md flex-col items-center gap-4 rounded-xl border p-8 text-center shadow-sm">
        <div className="flex items-center gap-2">
          <img src={logo} alt="" className="size-8" />
          <span className="text-lg font-semibold">Halvo</span>
        </div>
        <h1 className="text-4xl font-bold">Oops!</h1>
        <p className="font-medium">Something unexpected happened</p>
        <p className="text-sm text-muted-foreground">Don't worry! Just click the reload button below to restart the app.</p>
        <Button onClick={onReload}>
          <RotateCw /> Reload
        </Button>
      </div>
    </div>
  );
}

/** One-row variant for the overlay bar. */
export function CompactErrorFallback({ onReload = () => window.location.reload(), dragHandle }: { onReload?: () => void; dragHandle?: React.ReactNode }) {
  return (
    <div role="alert" className="surface-card flex h-full items-center gap-2 rounded-xl border px-3 text-sm">
      <AlertCircle className="size-4 text-destructive" />
      <span className="flex-1">Oops! Something went wrong. Click reload to restart the app.</span>
      <Button variant="ghost" size="icon" aria-label="Reload" onClick={onReload}>
        <RotateCw />
      </Button>
      {dragHandle}
    </div>
  );
}
