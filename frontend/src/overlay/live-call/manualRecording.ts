// Manual mode of the live call (voice detection off): the seller starts each recording, then
// sends it for an answer or drops it.
import { errorText } from "../../core/errorText";
import { audio, type VadConfig } from "../../core/host/commands";

export interface ManualRecordingState {
  vadConfig: VadConfig;
  isContinuousMode: boolean;
  isRecordingInContinuousMode: boolean;
}

export interface ManualRecordingOwner {
  state(): ManualRecordingState;
  update(patch: { recordingProgress?: number; error?: string; isProcessing?: boolean; isRecordingInContinuousMode?: boolean }): void;
  deviceId(): string | null;
}

export function manualRecording(owner: ManualRecordingOwner) {
  return {
    startContinuousRecording: async (): Promise<void> => {
      owner.update({ recordingProgress: 0, error: "" });
      try {
        await audio.startSystemAudioCapture({ vadConfig: owner.state().vadConfig, deviceId: owner.deviceId() });
      } catch (e) {
        console.error("Failed to start continuous recording:", e);
        owner.update({ error: `Failed to start recording: ${errorText(e, String(e))}` });
      }
    },
    manualStopAndSend: async (): Promise<void> => {
      if (!owner.state().isContinuousMode) {
        console.warn("Not in continuous mode");
        return;
      }
      owner.update({ isProcessing: true });
      try {
        await audio.manualStopContinuous();
      } catch (e) {
        console.error("Manual stop error:", e);
        owner.update({ error: `Failed to manually stop: ${errorText(e, String(e))}`, isProcessing: false });
      }
    },
    ignoreContinuousRecording: async (): Promise<void> => {
      const s = owner.state();
      if (!s.isContinuousMode || !s.isRecordingInContinuousMode) return;
      try {
        await audio.stopSystemAudioCapture();
        owner.update({ recordingProgress: 0, isProcessing: false, isRecordingInContinuousMode: false });
      } catch (e) {
        console.error("Failed to ignore recording:", e);
        owner.update({ error: `Failed to ignore recording: ${errorText(e, String(e))}` });
      }
    },
  };
}
