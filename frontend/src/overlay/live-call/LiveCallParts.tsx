// The smaller views of the live-call panel: mode toggle, manual recorder, settings, permission
// steps, help and the status chip of the bar.
import {
  AudioWaveform,
  ChevronDown,
  ChevronUp,
  CircleAlert,
  CircleCheck,
  Info,
  LoaderCircle,
  Mic,
  RotateCcw,
  Settings,
  ShieldAlert,
  Square,
  X,
} from "lucide-react";
import { useEffect, useState } from "react";
import type { VadConfig } from "../../core/host/commands";
import { LIVE_CALL_PROMPT_TEMPLATES } from "./templates";
import { platformText } from "../../core/platform";
import { Button } from "../../core/ui/button";
import { cn } from "../../core/ui/cn";
import { Select, SelectContent, SelectGroup, SelectItem, SelectLabel, SelectTrigger, SelectValue } from "../../core/ui/select";
import { Slider } from "../../core/ui/slider";
import { Spinner } from "../../core/ui/spinner";
import { Switch } from "../../core/ui/switch";
import { Textarea } from "../../core/ui/textarea";
import { useStore } from "../../core/state/hooks";
import { PERMISSION_POLLS, PermissionWizardController, type PermissionOutcome, type WizardStep } from "./PermissionWizardController";
import { CUSTOM_SENSITIVITY, VAD_SENSITIVITY_PRESETS, currentPreset, maxDurationLabel, resetVadConfig, silenceLabel } from "./presets";

export function VadModeToggle({ isVadMode, onModeChange, disabled }: { isVadMode: boolean; onModeChange: (vad: boolean) => void; disabled: boolean }) {
  const segment = (on: boolean, label: string, note: string, Icon: typeof Mic, value: boolean) => (
    <button
      type="button"
      data-mode={value ? "auto" : "manual"}
      aria-pressed={on}
      disabled={disabled}
      onClick={() => onModeChange(value)}
      className={cn("flex flex-1 items-center justify-center gap-1.5 rounded-md px-2 py-1 text-xs", on && "bg-background shadow")}
    >
      <Icon className="size-3.5" />
      <span className="font-medium">{label}</span>
      <span className="text-[10px] text-muted-foreground">{note}</span>
    </button>
  );
  return (
    <div data-vad-mode={isVadMode ? "auto" : "manual"} className={cn("flex w-full gap-1 rounded-lg bg-muted p-0.5", disabled && "pointer-events-none opacity-50")}>
      {segment(isVadMode, "Auto-detect", "(voice activity)", AudioWaveform, true)}
      {segment(!isVadMode, "Manual", "(press to record)", Mic, false)}
    </div>
  );
}

export interface ManualRecorderProps {
  isVadMode: boolean;
  isRecording: boolean;
  isProcessing: boolean;
  isAIProcessing: boolean;
  recordingProgress: number;
  maxDuration: number;
  onStartRecording: () => void;
  onStopAndSend: () => void;
  onIgnore: () => void;
}

const Key = ({ children }: { children: string }) => <kbd className="rounded border px-1 text-[10px]">{children}</kbd>;

export function ManualRecorder(p: ManualRecorderProps) {
  if (p.isVadMode) return null;
  let body;
  if (p.isProcessing || p.isAIProcessing) {
    body = (
      <div className="flex items-center justify-end gap-1.5 text-xs text-muted-foreground">
        <Spinner /> {p.isProcessing ? "Transcribing..." : "Generating..."}
      </div>
    );
  } else if (p.isRecording) {
    const percent = p.maxDuration > 0 ? Math.min(100, (p.recordingProgress / p.maxDuration) * 100) : 0;
    body = (
      <div className="space-y-1.5">
        <div className="flex gap-2">
          <Button variant="outline" size="sm" className="flex-1" onClick={p.onIgnore}>
            <X /> Discard
          </Button>
          <Button size="sm" className="flex-1" onClick={p.onStopAndSend}>
            <Square /> Stop &amp; Send
          </Button>
        </div>
        <div className="h-1 overflow-hidden rounded-full bg-muted">
          <div className="h-full bg-red-500 transition-[width] duration-500" style={{ width: `${percent}%` }} />
        </div>
        <div className="flex justify-between text-[10px] text-muted-foreground">
          <span className="flex items-center gap-1">
            <span className="size-1.5 animate-pulse rounded-full bg-red-500" /> Recording {p.recordingProgress}s
          </span>
          <span>{p.maxDuration}s max</span>
        </div>
        <div className="text-[10px] text-muted-foreground">
          <Key>Enter</Key> send · <Key>Esc</Key> discard
        </div>
      </div>
    );
  } else {
    body = (
      <div className="space-y-1">
        <Button size="sm" className="w-full" onClick={p.onStartRecording}>
          <Mic /> Start Recording
        </Button>
        <div className="text-[10px] text-muted-foreground">
          <Key>Space</Key> / <Key>Enter</Key> start
        </div>
      </div>
    );
  }
  return (
    <div data-manual-recorder="" className="rounded-lg border p-2">
      {body}
    </div>
  );
}

function Collapsible({ title, icon: Icon, children }: { title: string; icon: typeof Info; children: React.ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="rounded-lg border">
      <button type="button" className="flex w-full items-center gap-1.5 px-2 py-1.5 text-xs font-medium" onClick={() => setOpen(!open)} aria-expanded={open}>
        <Icon className="size-3.5" /> {title}
        <ChevronDown className={cn("ml-auto size-3.5 transition-transform", open && "rotate-180")} />
      </button>
      {open && <div className="space-y-3 border-t p-2 text-xs">{children}</div>}
    </div>
  );
}

function RangeRow({ label, value, note, min, max, step, at, onChange }: { label: string; value: string; note?: string; min: number; max: number; step: number; at: number; onChange: (v: number) => void }) {
  return (
    <div className="space-y-1">
      <div className="flex justify-between">
        <span>{label}</span>
        <span data-range-value={label} className="font-mono">
          {value}
        </span>
      </div>
      <Slider min={min} max={max} step={step} value={[at]} onValueChange={([v]) => onChange(v)} aria-label={label} />
      {note && <div className="text-[10px] text-muted-foreground">{note}</div>}
    </div>
  );
}

export interface LiveCallSettingsProps {
  vadConfig: VadConfig;
  sampleRate: number;
  onUpdateVadConfig: (c: VadConfig) => void;
  onOpenAdvanced?: () => void;
  useSystemPrompt: boolean;
  setUseSystemPrompt: (v: boolean) => void;
  contextContent: string;
  setContextContent: (v: string) => void;
}

export function LiveCallSettings(p: LiveCallSettingsProps) {
  const [advanced, setAdvanced] = useState(false);
  const [template, setTemplate] = useState("");
  const c = p.vadConfig;
  const set = (patch: Partial<VadConfig>) => p.onUpdateVadConfig({ ...c, ...patch });
  const preset = currentPreset(c);
  return (
    <Collapsible title="Settings" icon={Settings}>
      <section className="space-y-2">
        <h4 className="font-semibold">Recording</h4>
        {c.enabled ? (
          <div className="space-y-1">
            <div>Speech Sensitivity</div>
            <div className="flex gap-1">
              {VAD_SENSITIVITY_PRESETS.map((x) => (
                <Button key={x.key} size="sm" variant={preset === x.key ? "default" : "outline"} className="flex-1" onClick={() => set({ sensitivity_rms: x.sensitivity_rms, noise_gate_threshold: x.noise_gate_threshold })}>
                  {x.label}
                </Button>
              ))}
            </div>
            <div className="text-[10px] text-muted-foreground">{VAD_SENSITIVITY_PRESETS.find((x) => x.key === preset)?.description ?? CUSTOM_SENSITIVITY}</div>
          </div>
        ) : (
          <RangeRow
            label="Max Recording Duration"
            value={maxDurationLabel(c.max_recording_duration_secs)}
            min={1}
            max={3}
            step={0.5}
            at={c.max_recording_duration_secs / 60}
            onChange={(m) => set({ max_recording_duration_secs: Math.round(m * 60) })}
          />
        )}
      </section>
      <section className="space-y-2">
        <h4 className="font-semibold">AI Context</h4>
        <label className="flex items-center justify-between gap-2">
          <span>
            Use System Prompt
            <span className="block text-[10px] text-muted-foreground">{p.useSystemPrompt ? "Using default prompt from settings" : "Using custom context below"}</span>
          </span>
          <Switch checked={p.useSystemPrompt} onCheckedChange={p.setUseSystemPrompt} />
        </label>
        {!p.useSystemPrompt && (
          <>
            <Select
              value={template}
              onValueChange={(id) => {
                const t = LIVE_CALL_PROMPT_TEMPLATES.find((x) => x.id === id);
                if (t) p.setContextContent(t.prompt);
                setTemplate("");
              }}
            >
              <SelectTrigger className="h-7 text-xs">
                <SelectValue placeholder="Templates" />
              </SelectTrigger>
              <SelectContent>
                <SelectGroup>
                  <SelectLabel>Quick-fill a template</SelectLabel>
                  {LIVE_CALL_PROMPT_TEMPLATES.map((t) => (
                    <SelectItem key={t.id} value={t.id}>
                      {t.name}
                    </SelectItem>
                  ))}
                </SelectGroup>
              </SelectContent>
            </Select>
            <Textarea
              value={p.contextContent}
              onChange={(e) => p.setContextContent(e.target.value)}
              placeholder="Enter custom system prompt and context..."
              className="min-h-24 resize-none text-xs"
            />
          </>
        )}
      </section>
      <section className="space-y-3">
        <button
          type="button"
          className="flex items-center gap-1 font-semibold"
          onClick={() => {
            if (!advanced) p.onOpenAdvanced?.();
            setAdvanced(!advanced);
          }}
          aria-expanded={advanced}
        >
          Advanced Settings {advanced ? <ChevronUp className="size-3.5" /> : <ChevronDown className="size-3.5" />}
        </button>
        {advanced && (
          <>
            {c.enabled && (
              <>
                <RangeRow label="Speech Sensitivity (Raw)" value={(c.sensitivity_rms * 1000).toFixed(1)} min={1} max={20} step={0.5} at={c.sensitivity_rms * 1000} onChange={(v) => set({ sensitivity_rms: v / 1000 })} />
                <RangeRow
                  label="Silence Duration"
                  value={silenceLabel(c, p.sampleRate)}
                  note="How long to wait after speech stops"
                  min={20}
                  max={180}
                  step={5}
                  at={c.silence_chunks}
                  onChange={(v) => set({ silence_chunks: Math.round(v) })}
                />
              </>
            )}
            <RangeRow label="Noise Gate" value={(c.noise_gate_threshold * 1000).toFixed(1)} note="Filters background noise" min={0} max={10} step={0.1} at={c.noise_gate_threshold * 1000} onChange={(v) => set({ noise_gate_threshold: v / 1000 })} />
            <Button variant="outline" size="sm" onClick={() => p.onUpdateVadConfig(resetVadConfig(c))}>
              <RotateCcw /> Reset to Defaults
            </Button>
          </>
        )}
      </section>
    </Collapsible>
  );
}

export function SystemAudioPermissionWizard(outcome: PermissionOutcome) {
  const [wizard] = useState(() => new PermissionWizardController(outcome));
  wizard.setOutcome(outcome);
  const { step, polls } = useStore(wizard);
  const [manual, setManual] = useState(false);

  useEffect(() => {
    wizard.start();
    return () => wizard.stop();
  }, [wizard]);

  const look: Record<WizardStep, { icon: React.ReactNode; title: string; line: string; tone: string }> = {
    checking: { icon: <LoaderCircle className="size-5 animate-spin" />, title: "Checking Permissions", line: "Verifying system audio access...", tone: "border-blue-400/50 bg-blue-500/10 text-blue-700 dark:text-blue-300" },
    granted: { icon: <CircleCheck className="size-5" />, title: "Permission Granted", line: "Starting capture...", tone: "border-green-400/50 bg-green-500/10 text-green-700 dark:text-green-300" },
    requesting: { icon: <LoaderCircle className="size-5 animate-spin" />, title: "Waiting for Permission", line: `Enable Halvo in System Settings (${polls}/${PERMISSION_POLLS})`, tone: "border-orange-400/50 bg-orange-500/10 text-orange-700 dark:text-orange-300" },
    denied: { icon: <ShieldAlert className="size-5" />, title: "Permission Required", line: "Grant access to capture system audio", tone: "border-border bg-muted text-muted-foreground" },
  };
  const l = look[step];
  return (
    <div data-permission-wizard={step} className={cn("space-y-2 rounded-lg border p-3", l.tone)}>
      <div className="flex items-center gap-2">
        {l.icon}
        <div>
          <div className="text-sm font-semibold">{l.title}</div>
          <div className="text-xs">{l.line}</div>
        </div>
      </div>
      {step === "denied" && (
        <>
          <Button size="sm" className="w-full" onClick={() => void wizard.request()}>
            Grant Permission
          </Button>
          <button type="button" className="flex items-center gap-1 text-xs" onClick={() => setManual(!manual)}>
            Manual setup <ChevronDown className={cn("size-3", manual && "rotate-180")} />
          </button>
          {manual && (
            <ol className="list-decimal pl-5 text-xs">
              <li>Open System Settings</li>
              <li>Go to Privacy &amp; Security</li>
              <li>Select Screen &amp; System Audio Recording</li>
              <li>Enable Halvo</li>
            </ol>
          )}
        </>
      )}
      {step === "requesting" && (
        <Button variant="outline" size="sm" className="w-full" onClick={() => void wizard.check()}>
          Check Now
        </Button>
      )}
    </div>
  );
}

export function LiveCallHelpDialog({ isVadMode }: { isVadMode: boolean }) {
  const mac = platformText().toLowerCase().includes("mac");
  const row = (name: string, key: string) => (
    <div key={name} className="flex justify-between">
      <span>{name}</span>
      <Key>{key}</Key>
    </div>
  );
  return (
    <Collapsible title="Help & Keyboard Shortcuts" icon={Info}>
      <div className="rounded-md bg-muted p-2">
        <div className="font-semibold">{isVadMode ? "Auto-detect Mode" : "Manual Mode"}</div>
        <div>
          {isVadMode
            ? "Speech is automatically detected from system audio. When someone speaks, it will be captured and transcribed."
            : "Press the record button or use keyboard shortcuts to manually control recording."}
        </div>
      </div>
      <div className="space-y-1">
        <div className="font-semibold">Keyboard Shortcuts</div>
        {row("Scroll down", "↓")}
        {row("Scroll up", "↑")}
        {!isVadMode && [row("Start/Stop", "Enter"), row("Start record", "Space"), row("Discard", "Esc")]}
        {row("Toggle view", mac ? "⌘+K" : "Ctrl+K")}
      </div>
      <div className="space-y-1">
        <div className="font-semibold">Screenshot Feature</div>
        <p>
          <b>Screenshot:</b> Captures your current screen and attaches it to your next transcription.
        </p>
        <p>The AI will receive both the transcribed audio and the screenshot image, allowing it to provide context-aware responses based on what you're viewing.</p>
        <p>The screenshot is automatically cleared after each message is sent.</p>
      </div>
      <div className="space-y-1">
        <p>
          <b>Tip:</b> Use Auto-detect for hands-free operation during interviews.
        </p>
        <p>
          <b>Tip:</b> Use Manual mode when you need precise control over what gets transcribed.
        </p>
        <p>
          <b>Tip:</b> Quick Actions let you send follow-up prompts with one click.
        </p>
        <p>
          <b>Tip:</b> Use Screenshot to share your screen context with the AI for more relevant responses.
        </p>
      </div>
    </Collapsible>
  );
}

export function StatusChip({ setupRequired, error, isProcessing, isAIProcessing, capturing }: { setupRequired: boolean; error: string; isProcessing: boolean; isAIProcessing: boolean; capturing: boolean }) {
  if (!capturing && !error && !isProcessing && !isAIProcessing) return null;
  let body: React.ReactNode = null;
  let text = "";
  if (error && !setupRequired) {
    text = error;
    body = (
      <span className="flex min-w-0 items-center gap-1 text-red-600">
        <CircleAlert className="size-3.5 shrink-0" /> <span className="min-w-0 truncate">{error}</span>
      </span>
    );
  } else if (isAIProcessing) {
    text = "Generating response...";
    body = (
      <span className="flex animate-pulse items-center gap-1">
        <Spinner /> {text}
      </span>
    );
  } else if (isProcessing) {
    text = "Transcribing...";
    body = (
      <span className="flex items-center gap-1">
        <Spinner /> {text}
      </span>
    );
  } else if (capturing) {
    text = "Listening...";
    body = (
      <span className="flex items-center gap-1 text-green-600">
        <span className="size-1.5 animate-pulse rounded-full bg-green-500" /> {text}
      </span>
    );
  }
  // Beside the waveform, never over it: a long text is cut short here and whole in the tooltip.
  return (
    <div data-status-chip="" title={text || undefined} className="ml-auto flex min-w-0 max-w-[60%] shrink justify-end whitespace-nowrap text-xs">
      {body}
    </div>
  );
}
