// The shortcuts editor and its key recorder. While the recorder is open the back end holds no
// grabs, so a pressed combination reaches the page instead of firing its action.
import { shortcuts, type ShortcutAction, type ShortcutBinding } from "../../../core/host/commands";
import { getPlatform, type Platform } from "../../../core/platform";
import { browserStorage, type SettingsStorage } from "../../../core/settings/storage";
import { Store } from "../../../core/state/store";
import { registerShortcuts } from "../../shortcutFailures";
import { MSG_SHIFT_IS_NOT_ENOUGH, capturePress, type KeyPress } from "./recorder";
import {
  MOVE_WINDOW,
  findShortcutConflicts,
  getAllShortcutActions,
  getDefaultShortcutKey,
  getShortcutsConfig,
  isGlobalShortcutKey,
  isValidShortcutKey,
  resetShortcutsConfig,
  setShortcutBinding,
} from "./shortcuts";
import { errorText } from "../../../core/errorText";

export interface RecorderState {
  actionId: string;
  parts: string[];
  message: string;
}

export interface ShortcutsState {
  actions: ShortcutAction[];
  bindings: Record<string, ShortcutBinding>;
  busy: boolean;
  errors: string[];
  recorder: RecorderState | null;
}

export interface ShortcutsHost {
  update(bindings: Record<string, ShortcutBinding>): Promise<unknown>;
  validate(key: string): Promise<unknown>;
}

/** Tells when the window stops being the one the user types into: hidden, or focus gone elsewhere. */
export interface WindowPresence {
  onLeave(listener: () => void): () => void;
}

export const pageWindowPresence: WindowPresence = {
  onLeave(listener) {
    const onVisibility = () => {
      if (document.visibilityState === "hidden") listener();
    };
    window.addEventListener("blur", listener);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("blur", listener);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  },
};

export const shortcutsHost: ShortcutsHost = {
  update: (bindings) => registerShortcuts({ bindings }),
  validate: (key) => shortcuts.validateKey(key),
};


export class ShortcutsController extends Store<ShortcutsState> {
  constructor(
    private readonly host: ShortcutsHost = shortcutsHost,
    private readonly storage: SettingsStorage = browserStorage,
    private readonly platform: Platform = getPlatform(),
    private readonly presence: WindowPresence = pageWindowPresence,
  ) {
    super({ actions: [], bindings: {}, busy: false, errors: [], recorder: null });
    this.reload();
  }

  private reload(): void {
    const actions = getAllShortcutActions(this.storage, this.platform);
    const config = getShortcutsConfig(this.storage, this.platform);
    const bindings: Record<string, ShortcutBinding> = {};
    for (const a of actions) bindings[a.id] = config.bindings[a.id] ?? { action: a.id, key: getDefaultShortcutKey(a.id, this.platform, actions), enabled: true };
    // A key kept from an older version that the back end refuses is not registered: say why.
    const refused = actions.filter((a) => bindings[a.id].enabled && bindings[a.id].key.trim() && !isGlobalShortcutKey(bindings[a.id].key));
    const errors = refused.map((a) => `Shortcut "${bindings[a.id].key}" for ${a.name} is not registered. ${MSG_SHIFT_IS_NOT_ENOUGH}`);
    this.update({ actions, bindings, errors });
  }

  override start(): void {
    // Closing the dashboard only hides it and keeps this page mounted: a recorder left open
    // there would keep every global shortcut (the one that brings the dashboard back included)
    // switched off, so it closes as soon as the window is hidden or loses focus.
    this.onStop(this.presence.onLeave(() => void this.closeRecorder()), () => {
      // Leaving the page with the recorder open must not leave the shortcuts suspended.
      if (this.state.recorder) void this.closeRecorder();
    });
  }

  /** Sends every binding of the page (none while the recorder is open). */
  async apply(): Promise<void> {
    const bindings = this.state.recorder ? {} : this.state.bindings;
    this.update({ busy: true });
    try {
      await this.host.update(bindings);
    } catch (e) {
      console.error("Failed to apply shortcuts:", e);
      this.update({ errors: [`Failed to apply shortcuts: ${errorText(e, String(e))}`] });
    } finally {
      this.update({ busy: false });
    }
  }

  async toggle(actionId: string, enabled: boolean): Promise<void> {
    const current = this.state.bindings[actionId] ?? { action: actionId, key: getDefaultShortcutKey(actionId, this.platform, this.state.actions), enabled };
    const next = { ...current, enabled };
    this.update({ bindings: { ...this.state.bindings, [actionId]: next } });
    setShortcutBinding(actionId, next.key, enabled, this.storage, this.platform);
    await this.apply();
  }

  openRecorder(actionId: string): Promise<void> {
    const wasOpen = this.state.recorder !== null;
    this.update({ recorder: { actionId, parts: [], message: "" }, errors: [] });
    return wasOpen ? Promise.resolve() : this.apply();
  }

  closeRecorder(): Promise<void> {
    if (!this.state.recorder) return Promise.resolve();
    this.update({ recorder: null });
    return this.apply();
  }

  press(e: KeyPress): void {
    const r = this.state.recorder;
    if (!r) return;
    const c = capturePress(e, r.actionId, this.platform === "macos");
    if ("error" in c) this.update({ recorder: { ...r, message: c.error } });
    else this.update({ recorder: { ...r, parts: c.parts, message: "" } });
  }

  neededParts(actionId: string): number {
    return actionId === MOVE_WINDOW ? 1 : 2;
  }

  /** The recorder's Save: checks the capture, then hands the key to the editor. */
  async saveRecording(): Promise<void> {
    const r = this.state.recorder;
    if (!r) return;
    const fail = (msg: string) => this.update({ recorder: { ...r, message: msg } });
    if (r.parts.length < this.neededParts(r.actionId)) {
      return fail(r.actionId === MOVE_WINDOW ? "Move Window needs at least one modifier" : "Shortcut must have at least one modifier and one key");
    }
    const key = r.parts.join("+");
    if (!isGlobalShortcutKey(key)) return fail(MSG_SHIFT_IS_NOT_ENOUGH);
    if (r.actionId !== MOVE_WINDOW) {
      if (!isValidShortcutKey(key)) return fail("Invalid shortcut combination");
      let supported: unknown;
      try {
        supported = await this.host.validate(key);
      } catch {
        return fail("Failed to validate shortcut");
      }
      if (supported !== true) return fail("This shortcut combination is not supported");
    }
    await this.saveKey(r.actionId, key);
  }

  async saveKey(actionId: string, key: string): Promise<void> {
    const conflicts = findShortcutConflicts(key, actionId, this.state.bindings, this.state.actions);
    if (conflicts.length) {
      this.update({ errors: [`Shortcut "${key}" is already used by: ${conflicts.map((a) => a.name).join(", ")}`] });
      return;
    }
    const existing = this.state.bindings[actionId];
    const binding = { action: actionId, key, enabled: existing ? existing.enabled : true };
    this.update({ bindings: { ...this.state.bindings, [actionId]: binding }, recorder: null, errors: [] });
    setShortcutBinding(actionId, key, binding.enabled, this.storage, this.platform);
    await this.apply();
  }

  async reset(): Promise<void> {
    try {
      resetShortcutsConfig(this.storage, this.platform);
      this.update({ recorder: null, errors: [] });
      this.reload();
      await this.apply();
    } catch (e) {
      console.error("Failed to reset shortcuts:", e);
      this.update({ errors: ["Failed to reset shortcuts. Please try again."] });
    }
  }
}
