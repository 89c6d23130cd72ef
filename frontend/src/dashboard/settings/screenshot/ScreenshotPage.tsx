import { Laptop, MousePointer2 } from "lucide-react";
import { useMemo } from "react";
import { useApp, useAppStore } from "../../../core/app/AppProvider";
import { Input } from "../../../core/ui/input";
import { Label } from "../../../core/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger } from "../../../core/ui/select";
import { PageHeader } from "../../../core/views/PageHeader";
import { PageLayout } from "../../../core/views/PageLayout";
import { screenshotHandlers } from "./screenshotConfig";

export function ScreenshotSettings() {
  const settings = useAppStore();
  const config = useApp((s) => s.screenshotConfiguration);
  const h = useMemo(() => screenshotHandlers(() => settings.getState().screenshotConfiguration, settings.setScreenshotConfiguration), [settings]);
  return (
    <div className="flex flex-col gap-6" data-testid="screenshot-settings">
      <section className="flex flex-col gap-3">
        <PageHeader
          title="Capture Method"
          description={config.enabled ? "Screenshot Mode: Quickly capture the entire screen with one click." : "Selection Mode: Click and drag to select a specific area to capture."}
        />
        <Select value={config.enabled ? "screenshot" : "selection"} onValueChange={(v) => h.handleScreenshotEnabledChange(v === "screenshot")}>
          <SelectTrigger className="h-11" aria-label="Capture Method">
            <span className="flex items-center gap-2">
              {config.enabled ? <Laptop className="size-4" /> : <MousePointer2 className="size-4" />}
              {config.enabled ? "Screenshot Mode" : "Selection Mode"}
            </span>
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="selection">
              <span className="flex items-center gap-2">
                <MousePointer2 className="size-4" /> Selection Mode
              </span>
            </SelectItem>
            <SelectItem value="screenshot">
              <span className="flex items-center gap-2">
                <Laptop className="size-4" /> Screenshot Mode
              </span>
            </SelectItem>
          </SelectContent>
        </Select>
      </section>
      <section className="flex flex-col gap-3">
        <PageHeader
          title="Processing Mode"
          description={
            config.mode === "manual"
              ? "Screenshots will be captured and automatically added to your attached files. You can then submit them with your own prompt. you can capture multiple screenshots and submit them later."
              : "Screenshots will be automatically submitted to AI using your custom prompt. No manual intervention required. only one screenshot can be submitted at a time."
          }
        />
        <Select value={config.mode} onValueChange={(v) => h.handleScreenshotModeChange(v as "manual" | "auto")}>
          <SelectTrigger className="h-11" aria-label="Processing Mode">
            <span>{config.mode === "auto" ? "Auto Mode" : "Manual Mode"}</span>
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="manual">Manual Mode</SelectItem>
            <SelectItem value="auto">Auto Mode</SelectItem>
          </SelectContent>
        </Select>
      </section>
      {config.mode === "auto" && (
        <section className="flex flex-col gap-2">
          <Label htmlFor="auto-prompt">Auto Prompt</Label>
          <Input
            id="auto-prompt"
            className="h-11"
            value={config.autoPrompt}
            placeholder="Enter prompt for automatic screenshot analysis..."
            onChange={(e) => h.handleScreenshotPromptChange(e.target.value)}
          />
          <p className="text-xs text-muted-foreground">This prompt will be used automatically when screenshots are taken</p>
        </section>
      )}
      <p className="text-xs text-muted-foreground" data-testid="screenshot-tip">
        💡 <strong>Tip:</strong> {config.enabled ? "Screenshot mode captures the full screen with one click." : "Selection mode lets you choose specific areas to capture."}{" "}
        Auto mode is great for quick analysis, manual mode gives you more control.
      </p>
    </div>
  );
}

export function ScreenshotPage() {
  return (
    <div data-view="ScreenshotPage" className="h-full">
      <PageLayout title="Screenshot" description="Manage your screenshot settings">
        <ScreenshotSettings />
      </PageLayout>
    </div>
  );
}
