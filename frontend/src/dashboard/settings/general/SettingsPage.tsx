import type { ReactNode } from "react";
import { Monitor, Moon, Sun } from "lucide-react";
import { useApp, useAppStore } from "../../../core/app/AppProvider";
import { useTheme, useThemeStore } from "../../../core/theme/ThemeProvider";
import { Button } from "../../../core/ui/button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../../core/ui/dropdown-menu";
import { Slider } from "../../../core/ui/slider";
import { Switch } from "../../../core/ui/switch";
import { Tooltip, TooltipContent, TooltipTrigger } from "../../../core/ui/tooltip";
import { PageHeader } from "../../../core/views/PageHeader";
import { PageLayout } from "../../../core/views/PageLayout";
import { AudioDevicePanel, AudioNotes } from "../audio/AudioDevicePanel";

function SettingRow({ label, hint, control }: { label: string; hint: string; control: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 rounded-lg border p-4">
      <div className="flex flex-col gap-1">
        <span className="text-sm font-medium">{label}</span>
        <span className="text-xs text-muted-foreground">{hint}</span>
      </div>
      {control}
    </div>
  );
}

export function ThemeSettings() {
  const theme = useTheme((s) => s.theme);
  const transparency = useTheme((s) => s.transparency);
  const { setTheme, onSetTransparency } = useThemeStore();
  const Icon = theme === "system" ? Monitor : theme === "light" ? Sun : Moon;
  const label = theme === "system" ? "System" : theme === "light" ? "Light Mode" : "Dark Mode";
  return (
    <section className="flex flex-col gap-4" data-testid="theme-settings">
      <PageHeader title="Theme Customization" description="Personalize your experience with custom theme and transparency settings" isMainTitle />
      <div className="flex items-center justify-between gap-4 rounded-lg border p-4">
        <div className="flex flex-col gap-1">
          <span className="flex items-center gap-2 text-sm font-medium" data-testid="theme-label">
            <Icon className="size-4" />
            {label}
          </span>
          <span className="text-xs text-muted-foreground">
            {theme === "light" ? "Using light theme for better visibility in bright environments" : "Using dark theme for comfortable viewing in low light"}
          </span>
        </div>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant="outline" size="icon" aria-label="Choose theme">
              <Icon />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            <DropdownMenuItem onSelect={() => setTheme("light")}>Light</DropdownMenuItem>
            <DropdownMenuItem onSelect={() => setTheme("dark")}>Dark</DropdownMenuItem>
            <DropdownMenuItem onSelect={() => setTheme("system")}>System</DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
      <PageHeader title="Window Transparency" description="Adjust the transparency level of the application window" />
      <div className="flex items-center gap-4">
        <Slider aria-label="Window Transparency" min={0} max={100} step={1} value={[transparency]} onValueChange={(v) => onSetTransparency(v[0])} />
        <span className="w-10 text-right text-sm tabular-nums" data-testid="transparency-value">
          {transparency}
        </span>
      </div>
      <p className="text-xs text-muted-foreground">💡 Tip: Higher transparency lets you see through the window, perfect for dark overlay. Changes apply immediately.</p>
    </section>
  );
}

export function AutostartToggle() {
  const customizable = useApp((s) => s.customizable);
  const { toggleAutostart } = useAppStore();
  const on = customizable.autostart?.isEnabled ?? true;
  return (
    <section className="flex flex-col gap-4">
      <PageHeader title="Launch on Startup" description="Automatically open Halvo when your system starts" isMainTitle />
      <SettingRow
        label="Open on Start"
        hint={on ? "Halvo will launch automatically on system startup" : "Halvo will not launch automatically"}
        control={<Switch aria-label="Open on Start" checked={on} onCheckedChange={(v) => void toggleAutostart(v)} />}
      />
    </section>
  );
}

export function AppIconToggle() {
  const customizable = useApp((s) => s.customizable);
  const { toggleAppIconVisibility } = useAppStore();
  const visible = customizable.appIcon.isVisible;
  const label = visible ? "Hide Icon from Dock/Taskbar" : "Show Icon in Dock/Taskbar";
  return (
    <section className="flex flex-col gap-4">
      <PageHeader title="App Icon Stealth Mode" description="Control dock/taskbar icon visibility when window is hidden for maximum discretion" isMainTitle />
      <SettingRow
        label={label}
        hint={visible ? "Toggle to make App Icon Hidden" : "Toggle to make App Icon Visible"}
        control={<Switch aria-label="App icon visible" checked={visible} onCheckedChange={(v) => void toggleAppIconVisibility(v)} />}
      />
    </section>
  );
}

export function AlwaysOnTopToggle() {
  const customizable = useApp((s) => s.customizable);
  const { toggleAlwaysOnTop } = useAppStore();
  const on = customizable.alwaysOnTop.isEnabled;
  return (
    <section className="flex flex-col gap-4">
      <PageHeader title="Always On Top Mode" description="Control whether the window stays above all other applications" isMainTitle />
      <SettingRow
        label={on ? "Disable Always On Top" : "Enable Always On Top"}
        hint={on ? "Window stays above all other applications (default)" : "Window behaves like normal applications"}
        control={
          <Tooltip>
            <TooltipTrigger asChild>
              <span>
                <Switch aria-label="Always on top" checked={on} onCheckedChange={(v) => void toggleAlwaysOnTop(v)} />
              </span>
            </TooltipTrigger>
            <TooltipContent>{on ? "Toggle to Disabled always on top" : "Toggle to Enabled always on top"}</TooltipContent>
          </Tooltip>
        }
      />
    </section>
  );
}

export function SettingsPage() {
  return (
    <div data-view="SettingsPage" className="h-full">
      <PageLayout title="Settings" description="Manage your settings">
        <ThemeSettings />
        <AutostartToggle />
        <AppIconToggle />
        <AlwaysOnTopToggle />
        <div className="my-4 border-y border-amber-500/20 py-px" role="separator" />
        <AudioDevicePanel />
        <AudioNotes />
      </PageLayout>
    </div>
  );
}
