import { Mic, RefreshCw, Volume2 } from "lucide-react";
import { useApp, useAppStore } from "../../../core/app/AppProvider";
import { getPlatform } from "../../../core/platform";
import { Button } from "../../../core/ui/button";
import { cn } from "../../../core/ui/cn";
import { Select, SelectContent, SelectItem, SelectTrigger } from "../../../core/ui/select";
import { PageHeader } from "../../../core/views/PageHeader";
import { useController } from "../../../core/state/hooks";
import { AudioDevicesController, defaultAudioDeps, type AudioDevice, type DeviceKind } from "./audioDevices";

const TEXTS: Record<DeviceKind, {
  title: string; description: string; loading: string; empty: string; placeholder: string; refresh: string;
  changed: string; warn1: string; warn2: string; tip: string; fellBack: string;
}> = {
  input: {
    title: "Microphone",
    description: "Select your microphone for voice input and speech-to-text. If issues occur, adjust your system's default microphone in OS settings.",
    loading: "Loading microphones...",
    empty: "No microphones found",
    placeholder: "Select a microphone",
    refresh: "Refresh microphone list",
    changed: "✓ Microphone changed successfully!",
    warn1: "⚠️ Click the refresh button to load your microphone devices.",
    warn2: "If this doesn't work, try changing your default microphone in your system settings.",
    tip: " When you select a microphone, the app will immediately switch to that device. You can verify by hovering over the microphone button in the main interface - it will show the active device name.",
    fellBack: "The microphone you chose is no longer available, so Halvo switched to the default: ",
  },
  output: {
    title: "System Audio",
    description: "Select the output device to capture system sounds and application audio. If issues occur, set the correct default output in OS settings.",
    loading: "Loading output devices...",
    empty: "No output devices found",
    placeholder: "Select an output device",
    refresh: "Refresh output device list",
    changed: "✓ Output device changed successfully!",
    warn1: "⚠️ Click the refresh button to load your system audio devices.",
    warn2: "If this doesn't work, try changing your default system audio output in your system settings.",
    tip: " System audio capture allows you to record audio playing through your speakers or headphones. This is useful for capturing conversation audio or system sounds along with your voice.",
    fellBack: "The output device you chose is no longer available, so Halvo switched to the default: ",
  },
};

function faceText(kind: DeviceKind, loading: boolean, list: AudioDevice[], chosenId: string): string {
  const t = TEXTS[kind];
  if (loading) return t.loading;
  if (list.length === 0) return t.empty;
  const d = list.find((e) => e.id === chosenId);
  if (d) return d.is_default ? `${d.name} (Default)` : d.name;
  return t.placeholder;
}

export function AudioDevicePanel() {
  const settings = useAppStore();
  const selectedAudioDevices = useApp((s) => s.selectedAudioDevices);
  const [state, controller] = useController(
    () => new AudioDevicesController(defaultAudioDeps({ selected: () => settings.getState().selectedAudioDevices, setSelected: settings.setSelectedAudioDevices })),
  );
  return (
    <div id="audio" className="flex flex-col gap-6" data-testid="audio-device-panel">
      {(["input", "output"] as const).map((kind) => {
        const t = TEXTS[kind];
        const list = state[kind];
        const chosen = selectedAudioDevices[kind];
        const Icon = kind === "input" ? Mic : Volume2;
        return (
          <section key={kind} className="flex flex-col gap-3" data-testid={`audio-${kind}`}>
            <PageHeader title={t.title} description={t.description} />
            <div className="flex items-center gap-2">
              <Select value={chosen.id || undefined} onValueChange={(id) => controller.choose(kind, id)} disabled={state.loading || list.length === 0}>
                <SelectTrigger className="h-11 flex-1" aria-label={t.title}>
                  <span className="flex items-center gap-2 truncate">
                    <Icon className="size-4" />
                    <span data-testid={`audio-${kind}-face`}>{faceText(kind, state.loading, list, chosen.id)}</span>
                  </span>
                </SelectTrigger>
                <SelectContent>
                  {list.map((d) => (
                    <SelectItem key={d.id} value={d.id}>
                      <span className="flex items-center gap-2">
                        <Icon className="size-4" />
                        {d.name}
                        {d.is_default ? " (Default)" : ""}
                      </span>
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
              <Button variant="outline" size="icon" className="size-11" title={t.refresh} aria-label={t.refresh} disabled={state.loading} onClick={() => void controller.load()}>
                <RefreshCw className={cn(state.loading && "animate-spin")} />
              </Button>
            </div>
            {state.changed[kind] && (
              <div className="rounded-md border border-green-500/30 bg-green-500/10 p-3 text-sm text-green-700 dark:text-green-400" role="status">
                <strong>{t.changed}</strong>
                <br />
                Using: {chosen.name || "Unknown device"}
              </div>
            )}
            {state.fellBack[kind] && !state.changed[kind] && (
              <div className="rounded-md border border-amber-500/30 bg-amber-500/10 p-3 text-sm text-amber-700 dark:text-amber-400" role="status">
                {t.fellBack}
                {chosen.name || "Unknown device"}
              </div>
            )}
            {list.length === 0 && !state.loading && (
              <div className="rounded-md border border-amber-500/30 bg-amber-500/10 p-3 text-sm text-amber-700 dark:text-amber-400">
                <strong>{t.warn1}</strong> {t.warn2}
              </div>
            )}
            <p className="text-xs text-muted-foreground">
              💡 <strong>Tip:</strong>
              {t.tip}
            </p>
          </section>
        );
      })}
    </div>
  );
}

const SOUND_PATHS = {
  windows: ["Settings → System → Sound → Input", "Settings → System → Sound → Output"],
  macos: ["System Preferences → Sound → Input", "System Preferences → Sound → Output"],
  linux: ["Sound Settings → Input Devices", "Sound Settings → Output Devices"],
} as const;

export function AudioNotes() {
  const [mic, out] = SOUND_PATHS[getPlatform()];
  return (
    <div className="flex flex-col gap-2 rounded-md border border-amber-500/30 bg-amber-500/10 p-4 text-sm text-amber-800 dark:text-amber-300" data-testid="audio-notes">
      <p>
        <strong>⚠️ If selected devices don't work:</strong> Please verify your default system audio settings. Go to <strong>{mic}</strong> for microphone and{" "}
        <strong>{out}</strong> for speakers/headphones. Ensure the correct devices are set as default in your operating system.
      </p>
      <p className="opacity-80">
        <strong>Note:</strong> If the selected device fails or is unavailable, Halvo will automatically fall back to your system's default audio devices.
      </p>
    </div>
  );
}
