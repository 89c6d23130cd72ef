import { Mic } from "lucide-react";
import { useApp } from "../../core/app/AppProvider";
import { Button } from "../../core/ui/button";
import { cn } from "../../core/ui/cn";
import { Popover, PopoverAnchor, PopoverContent } from "../../core/ui/popover";

export interface VoiceInputButtonProps {
  micOpen: boolean;
  setMicOpen: (open: boolean) => void;
  isRecording: boolean;
  setIsRecording: (on: boolean) => void;
  disabled?: boolean;
}

export function VoiceInputButton({ micOpen, setMicOpen, isRecording, setIsRecording, disabled }: VoiceInputButtonProps) {
  const HalvoraApiEnabled = useApp((s) => s.HalvoraApiEnabled);
  const selectedSttProvider = useApp((s) => s.selectedSttProvider);
  const configured = HalvoraApiEnabled || Boolean(selectedSttProvider.provider);
  return (
    <Popover open={micOpen && !configured} onOpenChange={setMicOpen}>
      <PopoverAnchor asChild>
        <Button
          variant="ghost"
          size="icon"
          title={isRecording ? "Recording..." : "Voice input"}
          aria-label="Voice input"
          disabled={disabled}
          onClick={() => (configured ? setIsRecording(!isRecording) : setMicOpen(!micOpen))}
        >
          <Mic className={cn(isRecording && "animate-pulse text-red-500")} />
        </Button>
      </PopoverAnchor>
      <PopoverContent side="top" className="w-72" data-view="SpeechProviderNotice">
        <h4 className="text-sm font-semibold">Speech Provider Required</h4>
        <p className="text-xs font-medium text-muted-foreground">Provider not configured</p>
        <p className="mt-1 text-xs text-muted-foreground">Configure a speech provider in settings to enable voice input.</p>
      </PopoverContent>
    </Popover>
  );
}
