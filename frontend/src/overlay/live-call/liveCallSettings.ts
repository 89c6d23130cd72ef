// The live call's own settings (voice detection, quick actions, the call context): each change
// is shown at once and kept in the window's storage.
import { audio, type VadConfig } from "../../core/host/commands";
import { writeQuickActions, writeSystemAudioContext, writeVadConfig } from "../../core/settings/liveCall";
import type { SettingsStorage } from "../../core/settings/storage";

export interface LiveCallSettingsState {
  capturing: boolean;
  vadConfig: VadConfig;
  isContinuousMode: boolean;
  isRecordingInContinuousMode: boolean;
  quickActions: string[];
  useSystemPrompt: boolean;
  contextContent: string;
}

export interface LiveCallSettingsOwner {
  storage(): SettingsStorage;
  state(): LiveCallSettingsState;
  update(patch: Partial<LiveCallSettingsState>): void;
}

export function liveCallSettings(owner: LiveCallSettingsOwner) {
  const storeQuickActions = (list: string[]): void => {
    owner.update({ quickActions: list });
    writeQuickActions(owner.storage(), list);
  };
  const storeContext = (patch: Partial<Pick<LiveCallSettingsState, "useSystemPrompt" | "contextContent">>): void => {
    owner.update(patch);
    writeSystemAudioContext(owner.storage(), owner.state());
  };
  return {
    updateVadConfiguration: async (config: VadConfig): Promise<void> => {
      const s = owner.state();
      const patch: Partial<LiveCallSettingsState> = { vadConfig: config };
      // A running call switches between voice detection and manual recordings with the setting.
      if (s.capturing && config.enabled !== s.vadConfig.enabled) {
        patch.isContinuousMode = !config.enabled;
        if (!config.enabled) patch.isRecordingInContinuousMode = false;
      }
      owner.update(patch);
      writeVadConfig(owner.storage(), config);
      try {
        await audio.updateVadConfig(config);
      } catch (e) {
        console.error("Failed to update VAD config:", e);
      }
    },
    addQuickAction: (text: string): void => {
      const t = text.trim();
      const list = owner.state().quickActions;
      if (!t || list.includes(t)) return;
      storeQuickActions([...list, t]);
    },
    removeQuickAction: (text: string): void => storeQuickActions(owner.state().quickActions.filter((a) => a !== text)),
    setUseSystemPrompt: (useSystemPrompt: boolean): void => storeContext({ useSystemPrompt }),
    setContextContent: (contextContent: string): void => storeContext({ contextContent }),
  };
}
