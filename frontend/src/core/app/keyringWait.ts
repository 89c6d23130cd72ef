// The keys of the provider selections that wait for the keyring: held by the shell for this run
// (the keyring refused them), locked away in it, or left in clear text by an older version.
// While one waits, the window asks the shell now and then whether the keyring takes keys, and
// once more before the program ends, so a key typed while the keyring was locked is not lost.
// Removals of keys that failed on an earlier run are tried again at start.
import type { ProviderKind } from "../providers/custom";
import { claimedItemKeys, clearTextSecrets, parseStoredSelection, type SelectionCodec, type StoredSelection } from "../providers/secrets";
import type { SettingsStorage } from "../settings/storage";

export const KINDS = ["AI", "STT"] as const;
// How often a window waiting for the keyring (a key held for the run, one locked away) asks the shell about it.
export const KEYRING_POLL_MS = 2000;

/** Per kind, where the selection's secret variables are when they are not in the credential store for good. */
export interface KeyPlaces {
  /** The credential store refused them: held by this window for this run only. */
  unsavedSecrets: Record<ProviderKind, string[]>;
  /** An older version stored them in clear text; so they stay until the credential store keeps them. */
  clearTextSecrets: Record<ProviderKind, string[]>;
  /** Held only for a run that has ended: gone, to be entered again. */
  lostSecrets: Record<ProviderKind, string[]>;
  /** Held by the credential store in a locked keyring: read once it is unlocked. */
  lockedSecrets: Record<ProviderKind, string[]>;
}

export const NO_KEY_PLACES: KeyPlaces = {
  unsavedSecrets: { AI: [], STT: [] },
  clearTextSecrets: { AI: [], STT: [] },
  lostSecrets: { AI: [], STT: [] },
  lockedSecrets: { AI: [], STT: [] },
};

/** `places` with one kind's entries said anew for `provider`, from the selection last stored for that kind. */
export function placeKeys(codec: SelectionCodec, places: KeyPlaces, kind: ProviderKind, provider: string, stored: StoredSelection | undefined): KeyPlaces {
  const mine = stored?.provider === provider ? stored : undefined;
  const clearText = clearTextSecrets(mine);
  const unsaved = codec.unsaved(kind, provider).filter((n) => !clearText.includes(n));
  return {
    unsavedSecrets: { ...places.unsavedSecrets, [kind]: unsaved },
    clearTextSecrets: { ...places.clearTextSecrets, [kind]: clearText },
    lostSecrets: { ...places.lostSecrets, [kind]: mine?.lost ?? [] },
    lockedSecrets: { ...places.lockedSecrets, [kind]: codec.locked(kind, provider) },
  };
}

/** What the keyring check needs of the store that owns the selections. */
export interface KeyringWaitHost {
  readonly codec: SelectionCodec;
  readonly storage: SettingsStorage;
  /** Where the selections' keys are now. */
  places(): KeyPlaces;
  /** The storage entry of a kind's selection. */
  selectionKey(kind: ProviderKind): string;
  /** Runs `write` after the selection writes under way, before the next. */
  afterWrites(write: () => void): Promise<void>;
  /** Keeps `stored` as what was last stored for the kind. */
  remember(kind: ProviderKind, stored: StoredSelection): void;
  /** Says again where the selections' keys are. */
  replaceKeys(): void;
  /** Reads the settings again (keys locked away until now). */
  reload(): Promise<void>;
  /** Saves the kind's selection again. */
  resave(kind: ProviderKind): Promise<void>;
}

export class KeyringWait {
  private check: Promise<void> | undefined;

  constructor(private readonly host: KeyringWaitHost) {}

  /** Whether a key of the selections waits for the keyring: held for the run, locked away, or still in clear text. */
  waiting(): boolean {
    const p = this.host.places();
    return KINDS.some((k) => p.unsavedSecrets[k].length + p.lockedSecrets[k].length + p.clearTextSecrets[k].length > 0);
  }

  /** Tries again the removals of keys that failed, except of items claimed again meanwhile. */
  async retryRemovals(): Promise<void> {
    const { codec, storage } = this.host;
    // Read fresh: the other window may have claimed an item again since this one loaded.
    const claimed = KINDS.flatMap((kind) => claimedItemKeys(kind, parseStoredSelection(storage.getItem(this.host.selectionKey(kind)))));
    try {
      await codec.retryRemovals(claimed);
    } catch (e) {
      console.error("Failed to remove provider key:", e);
    }
  }

  /** Before the program ends: a check under way may have asked before the keyring was unlocked, so one more is asked after it. */
  async beforeExit(): Promise<void> {
    await this.check;
    await this.keep(false);
  }

  /**
   * Has the shell write the keys held for this run into the keyring if it takes keys now, and
   * marks those it wrote as kept for good. With `reload`, a keyring that takes keys also has the
   * selections read again (keys locked away until now) and the keys it could not take saved again.
   */
  keep(reload: boolean): Promise<void> {
    if (this.check || !this.waiting()) return this.check ?? Promise.resolve();
    const host = this.host;
    const check = (async () => {
      const answer = await host.codec.keepHeld();
      if (!answer) return;
      await host.afterWrites(() => {
        for (const kind of KINDS) {
          // Read fresh: the other window may have written it since this one loaded.
          const stored = parseStoredSelection(host.storage.getItem(host.selectionKey(kind)));
          const settled = stored && host.codec.settleHeld(kind, stored, answer.held);
          if (!settled) continue;
          host.remember(kind, settled);
          host.storage.setItem(host.selectionKey(kind), JSON.stringify(settled));
        }
      });
      if (!answer.takesKeys || !reload) {
        host.replaceKeys();
        return;
      }
      await host.reload();
      const places = host.places();
      for (const kind of KINDS) if (places.unsavedSecrets[kind].length || places.clearTextSecrets[kind].length) await host.resave(kind);
    })().finally(() => (this.check = undefined));
    this.check = check;
    return check;
  }
}
