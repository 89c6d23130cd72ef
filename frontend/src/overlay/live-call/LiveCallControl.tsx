// The live-call button of the bar and the panel below it.
import { AudioLines, Camera, CircleAlert, Headphones, LoaderCircle, Plus, X } from "lucide-react";
import { useRef, useState } from "react";
import { useApp } from "../../core/app/AppProvider";
import { imageSource, takeHeldScreenshot } from "../../core/capture/heldImages";
import { Button } from "../../core/ui/button";
import { cn } from "../../core/ui/cn";
import { Popover, PopoverAnchor, PopoverContent } from "../../core/ui/popover";
import { Spinner } from "../../core/ui/spinner";
import { LiveCallPanel } from "./LiveCallAnswerView";
import { LiveCallHelpDialog, LiveCallSettings, ManualRecorder, SystemAudioPermissionWizard, VadModeToggle } from "./LiveCallParts";
import type { LiveCall } from "./useLiveCall";
import { useBringBackPanel } from "../window/OverlayWindowController";

function buttonLook(call: LiveCall): { icon: React.ReactNode; title: string } {
  if (call.setupRequired) return { icon: <CircleAlert />, title: "Setup required - Click for instructions" };
  if (call.error) return { icon: <CircleAlert className="text-red-500" />, title: `Error: ${call.error}` };
  if (call.isProcessing) return { icon: <LoaderCircle className="animate-spin" />, title: "Transcribing audio..." };
  if (call.capturing) return { icon: <AudioLines className="animate-pulse text-green-500" />, title: "Stop system audio capture" };
  return { icon: <Headphones />, title: "Start system audio capture" };
}

export function LiveCallControl({ call }: { call: LiveCall }) {
  const c = call.controller;
  const supportsImages = useApp((s) => s.supportsImages);
  const [shooting, setShooting] = useState(false);
  const look = buttonLook(call);
  const panel = useRef<HTMLDivElement>(null);
  // Put away by the visibility shortcut during a call, the panel comes back with the next utterance
  // or error: the reason a call ended (its capture lost) shows where the user looks.
  useBringBackPanel(panel, call.error ? `error:${call.error}` : call.lastTranscription);
  const busy = call.isRecordingInContinuousMode || call.isProcessing || call.isAIProcessing;
  const hasContent = call.capturing || call.setupRequired || call.error !== "";

  const takeScreenshot = async () => {
    if (shooting) return;
    setShooting(true);
    try {
      c.attachScreenshot((await takeHeldScreenshot()).data);
    } catch (e) {
      console.error("Failed to capture screenshot:", e);
    } finally {
      setShooting(false);
    }
  };

  return (
    <Popover
      open={call.isPopoverOpen}
      onOpenChange={(open) => {
        if (!open && call.capturing) return;
        c.setIsPopoverOpen(open);
      }}
    >
      <PopoverAnchor asChild>
        <Button
          variant="ghost"
          size="sm"
          data-live-call-button=""
          data-keeps-chat-panel=""
          data-slot="popover-trigger"
          data-state={call.isPopoverOpen ? "open" : "closed"}
          title={look.title}
          aria-label={look.title}
          onClick={() => void c.toggleCapture()}
          className={cn("shrink-0 gap-1.5", call.capturing && "bg-green-500/15", call.error && "bg-red-500/15")}
        >
          {look.icon}
          <span>{call.capturing ? "Pause Call" : "Start Call"}</span>
        </Button>
      </PopoverAnchor>
      <PopoverContent
        ref={panel}
        data-view="LiveCallPanel"
        align="center"
        sideOffset={8}
        className="flex w-[calc(100vw-1rem)]! flex-col p-0!"
        style={{ height: "calc(100vh - 4rem)" }}
        onOpenAutoFocus={(e) => e.preventDefault()}
        onInteractOutside={(e) => {
          if (call.capturing) e.preventDefault();
        }}
      >
        {hasContent && (
          <>
            <div className="flex items-center gap-2 border-b px-2 py-1.5">
              <div className="min-w-0 flex-1">
                {call.setupRequired ? (
                  <span className="text-sm font-semibold">Setup Required</span>
                ) : (
                  <VadModeToggle isVadMode={call.vadConfig.enabled} disabled={busy} onModeChange={(enabled) => void c.updateVadConfiguration({ ...call.vadConfig, enabled })} />
                )}
              </div>
              {supportsImages && !call.setupRequired && (
                <Button
                  variant={call.attachedScreenshot ? "default" : "outline"}
                  size="sm"
                  title="Capture screenshot to include with transcription"
                  aria-label="Screenshot"
                  disabled={shooting}
                  onClick={() => void takeScreenshot()}
                >
                  {shooting ? <Spinner /> : <Camera />} Screenshot
                </Button>
              )}
              {!call.setupRequired && (
                <Button variant="outline" size="sm" title="Start a new conversation" onClick={c.startNewConversation}>
                  <Plus /> New
                </Button>
              )}
              {!call.capturing && (
                <Button
                  variant="ghost"
                  size="icon"
                  title="Close"
                  aria-label="Close"
                  onClick={() => {
                    c.setIsPopoverOpen(false);
                    void c.resizeWindow(false);
                  }}
                >
                  <X />
                </Button>
              )}
            </div>
            <div
              ref={(el) => {
                c.scrollArea = el;
              }}
              data-live-call-scroll=""
              className="min-h-0 flex-1 space-y-2 overflow-y-auto p-2"
            >
              {call.attachedScreenshot && (
                <div className="flex items-center gap-2 rounded-lg border p-2 text-xs">
                  <img src={imageSource("image/png", call.attachedScreenshot)} alt="" className="h-12 w-20 rounded object-cover" />
                  <div className="flex-1">
                    <div className="font-medium">Screenshot attached</div>
                    <div className="text-muted-foreground">Will be sent with next transcription</div>
                  </div>
                  <Button variant="ghost" size="icon" aria-label="Remove screenshot" onClick={() => c.attachScreenshot(null)}>
                    <X />
                  </Button>
                </div>
              )}
              {call.error && !call.setupRequired && (
                <div role="alert" data-live-call-error="" className="flex gap-2 rounded-lg border border-red-400/50 bg-red-500/10 p-2 text-sm text-red-700 dark:text-red-300">
                  <CircleAlert className="size-4 shrink-0" />
                  <div>
                    <div className="font-semibold">Error</div>
                    <div>{call.error}</div>
                  </div>
                </div>
              )}
              {call.setupRequired ? (
                <SystemAudioPermissionWizard onPermissionGranted={() => void c.startCapture()} onPermissionDenied={() => {}} />
              ) : (
                <>
                  <ManualRecorder
                    isVadMode={call.vadConfig.enabled}
                    isRecording={call.isRecordingInContinuousMode}
                    isProcessing={call.isProcessing}
                    isAIProcessing={call.isAIProcessing}
                    recordingProgress={call.recordingProgress}
                    maxDuration={call.vadConfig.max_recording_duration_secs}
                    onStartRecording={() => void c.startContinuousRecording()}
                    onStopAndSend={() => void c.manualStopAndSend()}
                    onIgnore={() => void c.ignoreContinuousRecording()}
                  />
                  <LiveCallPanel
                    lastTranscription={call.lastTranscription}
                    lastAIResponse={call.lastAIResponse}
                    isAIProcessing={call.isAIProcessing}
                    conversation={call.conversation}
                    conversationMode={call.conversationMode}
                    setConversationMode={c.setConversationMode}
                  />
                  {call.capturing && call.quickActions.length > 0 && (
                    <div data-quick-actions="" className="flex flex-wrap gap-1">
                      {call.quickActions.map((q) => (
                        <Button key={q} variant="outline" size="sm" disabled={call.isAIProcessing} onClick={() => void c.handleQuickActionClick(q)}>
                          {q}
                        </Button>
                      ))}
                    </div>
                  )}
                  <LiveCallSettings
                    vadConfig={call.vadConfig}
                    sampleRate={call.sampleRate}
                    onUpdateVadConfig={(v) => void c.updateVadConfiguration(v)}
                    onOpenAdvanced={() => void c.loadSampleRate()}
                    useSystemPrompt={call.useSystemPrompt}
                    setUseSystemPrompt={c.setUseSystemPrompt}
                    contextContent={call.contextContent}
                    setContextContent={c.setContextContent}
                  />
                  <LiveCallHelpDialog isVadMode={call.vadConfig.enabled} />
                </>
              )}
            </div>
          </>
        )}
      </PopoverContent>
    </Popover>
  );
}
