// Device lists of the audio settings and the stored choice of microphone and output device.
import { audio, type AudioDevice } from "../../../core/host/commands";
import { STORAGE_KEYS } from "../../../core/settings/keys";
import type { AudioDeviceChoice, SelectedAudioDevices } from "../../../core/settings/readers";
import { browserStorage } from "../../../core/settings/storage";
import { Store } from "../../../core/state/store";

export type { AudioDevice };

export type DeviceKind = "input" | "output";

export interface AudioDevicesState {
  loading: boolean;
  input: AudioDevice[];
  output: AudioDevice[];
  changed: Record<DeviceKind, boolean>;
  /** Kinds whose stored device was missing from the lists and was replaced by the default. */
  fellBack: Record<DeviceKind, boolean>;
}

export interface AudioDevicesDeps {
  listInputs(): Promise<AudioDevice[]>;
  listOutputs(): Promise<AudioDevice[]>;
  selected(): SelectedAudioDevices;
  setSelected(devices: SelectedAudioDevices): void;
  store(text: string): void;
}

export const CHANGED_NOTICE_MS = 3000;

export function defaultAudioDeps(app: { selected: () => SelectedAudioDevices; setSelected: (d: SelectedAudioDevices) => void }): AudioDevicesDeps {
  return {
    listInputs: () => audio.getInputDevices(),
    listOutputs: () => audio.getOutputDevices(),
    selected: app.selected,
    setSelected: app.setSelected,
    store: (text) => browserStorage.setItem(STORAGE_KEYS.SELECTED_AUDIO_DEVICES, text),
  };
}

/** The entry a missing choice falls back to: the default device, else the first, else nothing. */
export function fallbackChoice(list: AudioDevice[]): AudioDeviceChoice {
  const d = list.find((e) => e.is_default) ?? list[0];
  return d ? { id: d.id, name: d.name } : { id: "", name: "" };
}

export class AudioDevicesController extends Store<AudioDevicesState> {
  constructor(private readonly deps: AudioDevicesDeps) {
    super({ loading: false, input: [], output: [], changed: { input: false, output: false }, fellBack: { input: false, output: false } });
  }

  override start(): void {
    void this.load();
  }

  private persist(devices: SelectedAudioDevices): void {
    this.deps.setSelected(devices);
    this.deps.store(JSON.stringify(devices));
  }

  async load(): Promise<void> {
    this.update({ loading: true });
    try {
      const [input, output] = await Promise.all([this.deps.listInputs(), this.deps.listOutputs()]);
      this.update({ input, output });
      const current = this.deps.selected();
      const inputPresent = input.some((d) => d.id === current.input.id);
      const outputPresent = output.some((d) => d.id === current.output.id);
      if (!inputPresent || !outputPresent) {
        const next: SelectedAudioDevices = {
          input: inputPresent ? current.input : fallbackChoice(input),
          output: outputPresent ? current.output : fallbackChoice(output),
        };
        // Say so only when a real earlier choice was replaced, not on the first visit.
        this.update({ fellBack: { input: !inputPresent && current.input.id !== "", output: !outputPresent && current.output.id !== "" } });
        this.persist(next);
      }
    } catch (e) {
      console.error("Error loading audio devices:", e);
    } finally {
      this.update({ loading: false });
    }
  }

  choose(kind: DeviceKind, id: string): void {
    const entry = this.state[kind].find((d) => d.id === id);
    if (!entry) return;
    const next = { ...this.deps.selected(), [kind]: { id: entry.id, name: entry.name } };
    this.persist(next);
    const wasShowing = this.state.changed[kind];
    this.update({ changed: { ...this.state.changed, [kind]: true }, fellBack: { ...this.state.fellBack, [kind]: false } });
    // A further pick while the notice shows does not extend it.
    if (wasShowing) return;
    this.later(CHANGED_NOTICE_MS, () => this.update({ changed: { ...this.state.changed, [kind]: false } }));
  }
}
