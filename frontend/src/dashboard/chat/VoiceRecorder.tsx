import { Send, Square } from "lucide-react";
import { useEffect, useReducer, useState } from "react";
import type { Transcription } from "../../core/engines/stt";
import type { AudioDeviceChoice } from "../../core/settings/readers";
import { Button } from "../../core/ui/button";
import { Waveform } from "../../core/views/Waveform";
import { browserRecorderDeps, VoiceRecording, type RecorderDeps } from "./recorder";

/** "m:ss" */
export function formatElapsed(ms: number): string {
  const s = Math.floor(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export interface VoiceRecorderProps {
  device: AudioDeviceChoice;
  transcribe: (audio: Blob) => Promise<Transcription>;
  onTranscriptionComplete: (text: string) => void;
  onCancel: () => void;
  onError?: (message: string) => void;
  deps?: RecorderDeps;
}

export function VoiceRecorder({ device, transcribe, onTranscriptionComplete, onCancel, onError, deps }: VoiceRecorderProps) {
  const [, repaint] = useReducer((n: number) => n + 1, 0);
  const [recording] = useState(
    () => new VoiceRecording(deps ?? browserRecorderDeps(transcribe), device, { onChange: repaint, onTranscriptionComplete, onCancel, onError }),
  );
  useEffect(() => {
    void recording.start();
    return () => recording.release();
  }, [recording]);
  const sending = recording.status === "sending";
  return (
    <div data-view="VoiceRecorder" data-recorder-status={recording.status} className="flex w-full flex-col gap-2 rounded-lg border p-2">
      <div className="flex h-12 items-center justify-center">
        {recording.status === "initializing" ? (
          <span className="text-sm text-muted-foreground">Initializing...</span>
        ) : (
          // While the message is sent the microphone is closed already: the strip stays, still.
          <Waveform stream={recording.stream} isRecording={recording.status === "recording"} className="h-12 w-full" />
        )}
      </div>
      <div className="flex items-center gap-2">
        <span className="size-2 animate-pulse rounded-full bg-red-500" aria-hidden="true" />
        <span className="text-sm tabular-nums" data-elapsed="">
          {formatElapsed(recording.elapsedMs)} / 3:00
        </span>
        <div className="ml-auto flex gap-2">
          <Button variant="outline" size="icon" title="Stop recording" aria-label="Stop recording" disabled={sending} onClick={recording.stop}>
            <Square />
          </Button>
          <Button size="sm" title="Send to AI" aria-label="Send to AI" disabled={sending || recording.status !== "recording"} onClick={() => void recording.send()}>
            <Send /> {sending ? "Sending..." : "Send to AI"}
          </Button>
        </div>
      </div>
    </div>
  );
}
