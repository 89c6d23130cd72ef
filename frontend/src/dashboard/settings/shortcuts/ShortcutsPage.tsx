import { Keyboard, MousePointer2, RotateCcw } from "lucide-react";
import { useEffect, type ReactElement } from "react";
import { useApp, useAppStore } from "../../../core/app/AppProvider";
import { getPlatform } from "../../../core/platform";
import type { CursorType } from "../../../core/settings/readers";
import { Button } from "../../../core/ui/button";
import { cn } from "../../../core/ui/cn";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../../core/ui/select";
import { Switch } from "../../../core/ui/switch";
import { Tooltip, TooltipContent, TooltipTrigger } from "../../../core/ui/tooltip";
import { PageHeader } from "../../../core/views/PageHeader";
import { PageLayout } from "../../../core/views/PageLayout";
import { useController } from "../../../core/state/hooks";
import { MOVE_WINDOW, formatShortcutKey } from "./shortcuts";
import { ShortcutsController, type RecorderState } from "./ShortcutsController";

function Tip({ text, children }: { text: string; children: ReactElement }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>{children}</TooltipTrigger>
      <TooltipContent>{text}</TooltipContent>
    </Tooltip>
  );
}

function ShortcutKeyRecorder({ recorder, controller, busy }: { recorder: RecorderState; controller: ShortcutsController; busy: boolean }) {
  useEffect(() => {
    window.focus();
    const onDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      controller.press(e);
    };
    const onUp = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener("keydown", onDown, true);
    window.addEventListener("keyup", onUp, true);
    return () => {
      window.removeEventListener("keydown", onDown, true);
      window.removeEventListener("keyup", onUp, true);
    };
  }, [controller]);
  const move = recorder.actionId === MOVE_WINDOW;
  const complete = recorder.parts.length >= controller.neededParts(recorder.actionId);
  return (
    <div className="flex flex-col gap-2" data-testid="shortcut-recorder">
      <div className="flex items-center gap-2">
        <div className="flex h-9 flex-1 items-center rounded-md border border-dashed px-3 font-mono text-sm" data-testid="recorder-capture">
          ⌨️ {recorder.parts.length ? formatShortcutKey(recorder.parts.join("+")) : "Waiting for keys..."}
        </div>
        <Tip text="Save shortcut">
          <Button size="sm" disabled={busy || !complete} onClick={() => void controller.saveRecording()}>
            Save
          </Button>
        </Tip>
        <Tip text="Cancel">
          <Button size="sm" variant="outline" onClick={() => void controller.closeRecorder()}>
            Cancel
          </Button>
        </Tip>
      </div>
      {recorder.message ? (
        <p className="text-xs text-destructive" data-testid="recorder-message">
          {recorder.message}
        </p>
      ) : (
        <p className="text-xs text-muted-foreground">
          {move ? "Press modifier keys (e.g., Cmd+Shift). Arrow keys work automatically." : "Press a key combination now (e.g., Cmd+Shift+K)"}
          {complete && (
            <>
              <br />
              ✓ Shortcut captured! Click "Save" to apply.
            </>
          )}
        </p>
      )}
    </div>
  );
}

export function ShortcutsEditor() {
  const [state, controller] = useController(() => new ShortcutsController());
  const n = state.actions.length;
  return (
    <section className="flex flex-col gap-4" data-testid="shortcuts-editor">
      <div className="flex items-center justify-between gap-4">
        <div>
          <h2 className="text-lg font-semibold">Keyboard Shortcuts</h2>
          <p className="text-sm text-muted-foreground" data-testid="shortcut-count">
            {n}
            {n === 1 ? " shortcut" : " shortcuts"} configured
          </p>
        </div>
        <Tip text="Reset all shortcuts to platform defaults">
          <Button variant="outline" size="sm" disabled={state.busy} onClick={() => void controller.reset()}>
            <RotateCcw /> Reset
          </Button>
        </Tip>
      </div>
      {state.errors.length > 0 && (
        <div className="rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive" role="alert" data-testid="shortcut-errors">
          {state.errors.map((e, i) => (
            <div key={i}>{e}</div>
          ))}
        </div>
      )}
      <div className="flex flex-col gap-3">
        {state.actions.map((a) => {
          const b = state.bindings[a.id];
          const enabled = b?.enabled ?? true;
          const recording = state.recorder?.actionId === a.id ? state.recorder : null;
          return (
            <div key={a.id} className={cn("flex flex-col gap-3 rounded-lg border p-4", !enabled && "opacity-50")} data-testid={`shortcut-${a.id}`}>
              <div className="flex items-center gap-3">
                {!recording && <Switch aria-label={a.name} checked={enabled} disabled={state.busy} onCheckedChange={(v) => void controller.toggle(a.id, v)} />}
                <div className="flex min-w-0 flex-1 flex-col">
                  <span className="text-sm font-medium">{a.name}</span>
                  <span className="text-xs text-muted-foreground">{a.description}</span>
                </div>
                {!recording && (
                  <>
                    <kbd className="rounded border bg-muted px-2 py-1 font-mono text-xs" data-testid="shortcut-key">
                      {formatShortcutKey(b?.key ?? "")}
                      {a.id === MOVE_WINDOW ? " + (← ↑ ↓ →)" : ""}
                    </kbd>
                    <Tip text="Change this shortcut">
                      <Button variant="outline" size="sm" disabled={state.busy} onClick={() => void controller.openRecorder(a.id)}>
                        Change
                      </Button>
                    </Tip>
                  </>
                )}
              </div>
              {recording && <ShortcutKeyRecorder recorder={recording} controller={controller} busy={state.busy} />}
            </div>
          );
        })}
      </div>
      <p className="text-xs text-muted-foreground">💡 Shortcuts work globally, even when the app is hidden</p>
    </section>
  );
}

function CursorSection() {
  const customizable = useApp((s) => s.customizable);
  const { setCursorType } = useAppStore();
  const linux = getPlatform() === "linux";
  return (
    <section className="flex items-center justify-between gap-4">
      <PageHeader title="Cursor" description="Control halvo cursor visibility" />
      <div className="w-56">
        <Select value={customizable.cursor.type} onValueChange={(v) => void setCursorType(v as CursorType)}>
          <SelectTrigger aria-label="Cursor">
            <SelectValue placeholder="Select a cursor type" />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="invisible" disabled={linux}>
              <span className="flex items-center gap-1">
                Invisible (<MousePointer2 className="size-3 opacity-30" />){linux && <span className="text-xs text-muted-foreground"> Not supported on Linux</span>}
              </span>
            </SelectItem>
            <SelectItem value="default">
              <span className="flex items-center gap-1">
                Default (<MousePointer2 className="size-3" />)
              </span>
            </SelectItem>
            <SelectItem value="auto">
              <span className="flex items-center gap-1">
                Auto (<MousePointer2 className="size-3" />
                <Keyboard className="size-3" />)
              </span>
            </SelectItem>
          </SelectContent>
        </Select>
      </div>
    </section>
  );
}

export function ShortcutsPage() {
  return (
    <div data-view="ShortcutsPage" className="h-full">
      <PageLayout title="Cursor & Keyboard Shortcuts" description="Manage your cursor and keyboard shortcuts">
        <CursorSection />
        <ShortcutsEditor />
      </PageLayout>
    </div>
  );
}
