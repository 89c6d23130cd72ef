// Provider selections keep their secret variables (API keys) in the credential store; local
// storage holds only the non-secret part and a revision marker, so the other window still sees a
// change event when a key changes and reloads it from the credential store.
import { runStartedAt } from "../host";
import { keychain } from "../host/plugins";
import type { ProviderSelection } from "./types";
import type { ProviderKind } from "./custom";
import { errorText } from "../errorText";
import { deepEqual } from "../equal";
import type { SettingsStorage } from "../settings/storage";

export interface SecretStore {
  get(key: string): Promise<string | null>;
  /** "memory" when the store did not take the value and it is held only until Halvora closes. */
  save(key: string, value: string): Promise<"saved" | "memory">;
  remove(key: string): Promise<void>;
  /**
   * Has the shell write the keys it holds in memory into the credential store, if it takes keys
   * now; answers the item keys it still holds and whether it takes keys. Absent: nothing is held.
   */
  keepHeld?(): Promise<HeldKeys>;
}

/** What the shell holds in memory only, and whether its credential store takes keys now (an unlocked keyring). */
export interface HeldKeys {
  held: string[];
  takesKeys: boolean;
}

/** What local storage holds for one selection. */
export interface StoredSelection {
  provider: string;
  /** The non-secret values, and a clear-text key an older version left here until it is kept in the credential store. */
  variables: Record<string, string>;
  /** Secret variable name → revision; the values live in the credential store. */
  secrets?: Record<string, string>;
  /** Those of `secrets` that the shell holds only in its memory, for the run that stored them. */
  heldForRun?: string[];
  /** That run, by its start: a later run that reads one of them reads it from the credential store. */
  heldInRun?: number;
  /** Secrets that were held for a run that has ended: gone, so the user is asked for them again. */
  lost?: string[];
}

/** Item keys whose removal from the credential store failed, kept to be tried again. */
export interface PendingRemovals {
  list(): string[];
  add(itemKey: string): void;
  drop(itemKey: string): void;
}

/** No memory of failed removals (for codecs that need none). */
export const noPendingRemovals: PendingRemovals = { list: () => [], add: () => {}, drop: () => {} };

/** Failed removals kept in settings storage, so every window and a later start try them again. Item keys only, never values. */
export function storedPendingRemovals(storage: SettingsStorage, key: string): PendingRemovals {
  const read = (): string[] => {
    try {
      const parsed: unknown = JSON.parse(storage.getItem(key) ?? "[]");
      return Array.isArray(parsed) ? parsed.filter((k): k is string => typeof k === "string") : [];
    } catch {
      return [];
    }
  };
  const write = (keys: string[]) => (keys.length ? storage.setItem(key, JSON.stringify(keys)) : storage.removeItem(key));
  return {
    list: read,
    add(itemKey) {
      const keys = read();
      if (!keys.includes(itemKey)) write([...keys, itemKey]);
    },
    drop(itemKey) {
      const keys = read();
      if (keys.includes(itemKey)) write(keys.filter((k) => k !== itemKey));
    },
  };
}

// Every variable is a secret unless it is known to be harmless: a custom template's AUTH, BEARER
// or PAT must never reach local storage.
export const NON_SECRET_VARIABLES: readonly string[] = Object.freeze([
  "model",
  "region",
  "location",
  "language",
  "project_id",
  "options",
  "api_version",
  "version",
  "temperature",
  "max_tokens",
  "voice",
]);

export function isSecretVariable(name: string): boolean {
  return !NON_SECRET_VARIABLES.includes(name.toLowerCase());
}

export function secretItemKey(kind: ProviderKind, provider: string, variable: string): string {
  return `halvora.provider.${kind.toLowerCase()}.${provider}.${variable}`;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

function stringMap(v: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isRecord(v)) return out;
  for (const [k, val] of Object.entries(v)) if (typeof val === "string") out[k] = val;
  return out;
}

/** Reads a stored selection text; undefined when it does not parse as one. */
export function parseStoredSelection(text: string | null): StoredSelection | undefined {
  if (text === null) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (!isRecord(parsed)) return undefined;
  const out: StoredSelection = {
    provider: typeof parsed.provider === "string" ? parsed.provider : "",
    variables: stringMap(parsed.variables),
  };
  if (isRecord(parsed.secrets)) out.secrets = stringMap(parsed.secrets);
  const names = (v: unknown) => (Array.isArray(v) ? v.filter((n): n is string => typeof n === "string") : []);
  if (names(parsed.heldForRun).length) out.heldForRun = names(parsed.heldForRun);
  if (typeof parsed.heldInRun === "number") out.heldInRun = parsed.heldInRun;
  if (names(parsed.lost).length) out.lost = names(parsed.lost);
  return out;
}

/** Secret variables whose value still stands in clear text in the stored form (left by an older version). */
export function clearTextSecrets(stored: StoredSelection | undefined): string[] {
  return Object.entries(stored?.variables ?? {})
    .filter(([k, v]) => isSecretVariable(k) && v !== "")
    .map(([k]) => k);
}

/** Item keys that a stored selection claims, kept for good or held for the run. */
export function claimedItemKeys(kind: ProviderKind, stored: StoredSelection | undefined): string[] {
  if (!stored) return [];
  return Object.keys(stored.secrets ?? {}).map((name) => secretItemKey(kind, stored.provider, name));
}

export function newRevision(): string {
  return `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;
}

export interface SelectionCodec {
  /**
   * Full selection (secrets filled in) from the stored form, and the stored form to write back when
   * it changed: a clear-text key of an older version moves to the credential store (it stays where
   * it was until the store keeps it for good), a key held only for a run that has ended is read
   * back from the store and no longer marked as held, or, when the store has none or there is no
   * store at all, dropped from the claims and noted as lost. A locked store loses nothing.
   */
  load(kind: ProviderKind, stored: StoredSelection): Promise<{ selection: ProviderSelection; rewrite?: StoredSelection }>;
  /**
   * Stored form of a full selection, saving changed secrets first. A secret the credential store
   * refuses is left out of the stored form and kept in memory for this run (see `unsaved`).
   */
  store(kind: ProviderKind, selection: ProviderSelection, previous: StoredSelection | undefined): Promise<StoredSelection>;
  /** Names of this selection's secrets that only this run holds, because the credential store could not keep them. */
  unsaved(kind: ProviderKind, provider: string): string[];
  /** Names of this selection's secrets that the credential store holds but will not give out now (a locked keyring). */
  locked(kind: ProviderKind, provider: string): string[];
  /** Tries again the removals that failed, except of the items in `claimed`, which are in use again. */
  retryRemovals(claimed: string[]): Promise<void>;
  /** The shell's answer to `keepHeld`; undefined when the store has no such call or it failed. */
  keepHeld(): Promise<HeldKeys | undefined>;
  /**
   * The stored form with the secrets this run held that the shell no longer holds (written into
   * the credential store, or removed) no longer marked as held; undefined when nothing changes.
   */
  settleHeld(kind: ProviderKind, stored: StoredSelection, held: string[]): StoredSelection | undefined;
}

function withoutClaims(stored: StoredSelection, names: string[]): StoredSelection {
  if (!names.length) return stored;
  const out: StoredSelection = { provider: stored.provider, variables: stored.variables };
  const secrets = Object.fromEntries(Object.entries(stored.secrets ?? {}).filter(([n]) => !names.includes(n)));
  if (Object.keys(secrets).length) out.secrets = secrets;
  const held = (stored.heldForRun ?? []).filter((n) => !names.includes(n));
  if (held.length) out.heldForRun = held;
  if (held.length && stored.heldInRun !== undefined) out.heldInRun = stored.heldInRun;
  out.lost = [...new Set([...(stored.lost ?? []), ...names])];
  return out;
}

// How the keychain plugin says that the store holds the key but will not give it out now (a locked keyring).
const LOCKED_ITEM = "Cannot read a locked item";
const storeLocked = (e: unknown) => errorText(e, String(e)).includes(LOCKED_ITEM);

/** A secret variable's name as the user reads it. */
export function secretLabel(name: string): string {
  return name.toLowerCase() === "api_key" ? "API key" : name.replace(/_/g, " ");
}

/** The stored form with `names` no longer marked as held for a run: the credential store keeps them. */
function withoutHeld(stored: StoredSelection, names: string[]): StoredSelection {
  const { heldForRun, heldInRun, ...rest } = stored;
  const held = (heldForRun ?? []).filter((n) => !names.includes(n));
  return held.length ? { ...rest, heldForRun: held, ...(heldInRun !== undefined && { heldInRun }) } : rest;
}

/**
 * `run` is this run's start as the shell tells it: a key marked as held in another run is not in
 * the shell's memory now, so a value read for it comes from the credential store. Without it
 * (outside the shell) every run is taken as this one.
 */
export function createSelectionCodec(secrets: SecretStore, pending: PendingRemovals = noPendingRemovals, run: number | undefined = runStartedAt()): SelectionCodec {
  // Last value seen per credential item, so an unchanged key is not written again.
  const known = new Map<string, string>();
  // Secrets the credential store refused: item key -> value, held by this window for this run only.
  const memoryOnly = new Map<string, string>();
  // Secrets the shell holds in its memory because the credential store did not take them.
  const keptInMemory = new Set<string>();
  // Clear-text keys of an older version that the shell was handed while the store could not keep them.
  const clearTextTried = new Set<string>();
  // Items whose stored value could not be read: kept, not removed, until they are replaced.
  const unreadable = new Set<string>();
  // Those of them the store holds in a locked keyring.
  const lockedAway = new Set<string>();
  const remove = async (itemKey: string) => {
    lockedAway.delete(itemKey);
    memoryOnly.delete(itemKey);
    keptInMemory.delete(itemKey);
    clearTextTried.delete(itemKey);
    unreadable.delete(itemKey);
    known.delete(itemKey);
    try {
      await secrets.remove(itemKey);
      pending.drop(itemKey);
    } catch (e) {
      // The store may still hold it: tried again later, so no key of a removed setting stays behind.
      console.error("Failed to remove provider key:", e);
      pending.add(itemKey);
    }
  };
  const namesOf = (kind: ProviderKind, provider: string, itemKeys: Iterable<string>) => {
    const prefix = secretItemKey(kind, provider, "");
    return [...new Set([...itemKeys].filter((k) => k.startsWith(prefix)).map((k) => k.slice(prefix.length)))];
  };
  const codec: SelectionCodec = {
    unsaved(kind, provider) {
      return namesOf(kind, provider, [...memoryOnly.keys(), ...keptInMemory]);
    },
    locked(kind, provider) {
      return namesOf(kind, provider, lockedAway);
    },
    async keepHeld() {
      if (!secrets.keepHeld) return undefined;
      try {
        return await secrets.keepHeld();
      } catch (e) {
        console.error("Failed to keep held provider keys:", e);
        return undefined;
      }
    },
    settleHeld(kind, stored, held) {
      if (run !== undefined && stored.heldInRun !== run) return undefined; // another run's marks are read by load
      const kept = (stored.heldForRun ?? []).filter((name) => !held.includes(secretItemKey(kind, stored.provider, name)));
      for (const name of kept) keptInMemory.delete(secretItemKey(kind, stored.provider, name));
      return kept.length ? withoutHeld(stored, kept) : undefined;
    },
    async retryRemovals(claimed) {
      for (const itemKey of pending.list()) if (!claimed.includes(itemKey)) await remove(itemKey);
    },
    async load(kind, stored) {
      const variables: Record<string, string> = {};
      const legacy: Record<string, string> = {};
      for (const [k, v] of Object.entries(stored.variables)) {
        if (isSecretVariable(k) && v !== "") legacy[k] = v;
        else variables[k] = v;
      }
      const storedSecrets = Object.keys(stored.secrets ?? {});
      const heldForRun = new Set(stored.heldForRun ?? []);
      const heldNow = run === undefined || stored.heldInRun === run;
      const lost: string[] = [];
      for (const name of storedSecrets) {
        const itemKey = secretItemKey(kind, stored.provider, name);
        if (heldForRun.has(name) && !heldNow) {
          // Held for a run that ended before its key was known to be in the store: whatever the
          // store holds under its name may be an older key, so none is used, and it goes.
          lost.push(name);
          await remove(itemKey);
          continue;
        }
        try {
          const value = await secrets.get(itemKey);
          unreadable.delete(itemKey);
          lockedAway.delete(itemKey);
          if (value !== null) {
            variables[name] = value;
            known.set(itemKey, value);
            if (heldForRun.has(name)) keptInMemory.add(itemKey);
            else keptInMemory.delete(itemKey);
          } else if (heldForRun.has(name)) {
            // Neither the shell holds it nor the store: gone.
            lost.push(name);
          }
        } catch (e) {
          // A store that answers but will not give the key out now (locked) keeps it.
          console.error("Failed to read provider key:", e);
          unreadable.add(itemKey);
          if (storeLocked(e)) lockedAway.add(itemKey);
          else lockedAway.delete(itemKey);
        }
      }
      const prefix = secretItemKey(kind, stored.provider, "");
      for (const [itemKey, value] of memoryOnly) {
        const name = itemKey.slice(prefix.length);
        if (itemKey.startsWith(prefix) && (variables[name] ?? "") === "") variables[name] = value;
      }
      let rewrite: StoredSelection | undefined;
      if (Object.keys(legacy).length || lost.length) {
        Object.assign(variables, legacy);
        const next = await codec.store(kind, { provider: stored.provider, variables }, withoutClaims(stored, lost));
        if (!deepEqual(next, stored)) rewrite = next;
      }
      const selection: ProviderSelection = { provider: stored.provider, variables };
      const claimed = storedSecrets.filter((n) => !lost.includes(n));
      if (claimed.length) selection.storedSecrets = claimed;
      return { selection, rewrite };
    },
    async store(kind, selection, previous) {
      const variables: Record<string, string> = {};
      const marks: Record<string, string> = {};
      const heldForRun: string[] = [];
      const sameProvider = previous !== undefined && previous.provider === selection.provider;
      const prevMarks = sameProvider ? (previous.secrets ?? {}) : {};
      const prevHeld = sameProvider ? (previous.heldForRun ?? []) : [];
      for (const [k, v] of Object.entries(selection.variables)) {
        if (!isSecretVariable(k)) {
          variables[k] = v;
          continue;
        }
        const itemKey = secretItemKey(kind, selection.provider, k);
        if (v === "") continue; // removed below with every other secret this form no longer marks
        if (known.get(itemKey) === v && prevMarks[k] !== undefined) {
          marks[k] = prevMarks[k];
          if (prevHeld.includes(k)) heldForRun.push(k);
          continue;
        }
        // A clear-text copy from an older version is the user's only lasting one: it is deleted
        // only once the credential store keeps the key for good, and tried again until then.
        const clearText = sameProvider && previous.variables[k] === v;
        let where: "saved" | "memory";
        try {
          where = await secrets.save(itemKey, v);
        } catch (e) {
          console.error("Failed to save provider key:", e);
          if (clearText) variables[k] = v;
          else memoryOnly.set(itemKey, v);
          continue;
        }
        memoryOnly.delete(itemKey);
        unreadable.delete(itemKey);
        lockedAway.delete(itemKey);
        if (where === "memory" && clearText) {
          variables[k] = v;
          clearTextTried.add(itemKey);
          continue;
        }
        clearTextTried.delete(itemKey);
        if (where === "memory") {
          keptInMemory.add(itemKey);
          heldForRun.push(k);
        } else {
          keptInMemory.delete(itemKey);
          pending.drop(itemKey);
        }
        known.set(itemKey, v);
        marks[k] = newRevision();
      }
      // What the page shows is what is kept: a key blanked, or left behind by a switch to another
      // provider, goes from the credential store too, so no request can pick it up later.
      for (const name of Object.keys(previous?.secrets ?? {})) {
        const itemKey = secretItemKey(kind, previous!.provider, name);
        if (sameProvider && marks[name] !== undefined) continue;
        if (sameProvider && unreadable.has(itemKey) && selection.variables[name] === undefined) {
          marks[name] = previous!.secrets![name]; // never read, never changed: still the user's key
          continue;
        }
        await remove(itemKey);
      }
      if (previous && !sameProvider) {
        // Keys this run held for the provider left behind go too (they had no marks to remove).
        const prefix = secretItemKey(kind, previous.provider, "");
        for (const itemKey of [...memoryOnly.keys(), ...keptInMemory, ...clearTextTried]) if (itemKey.startsWith(prefix)) await remove(itemKey);
      }
      for (const [k, v] of Object.entries(selection.variables)) {
        const itemKey = secretItemKey(kind, selection.provider, k);
        const held = memoryOnly.has(itemKey) || known.has(itemKey) || keptInMemory.has(itemKey) || clearTextTried.has(itemKey);
        if (v === "" && isSecretVariable(k) && marks[k] === undefined && held) await remove(itemKey);
      }
      const out: StoredSelection = { provider: selection.provider, variables };
      if (Object.keys(marks).length) out.secrets = marks;
      if (heldForRun.length) out.heldForRun = heldForRun;
      if (heldForRun.length && run !== undefined) out.heldInRun = run;
      // Still asked for until the user enters it again (or leaves the provider).
      const lost = (sameProvider ? (previous.lost ?? []) : []).filter((n) => (selection.variables[n] ?? "") === "");
      if (lost.length) out.lost = lost;
      return out;
    },
  };
  return codec;
}

/** The shell's credential store (the keychain plugin). */
export const credentialStore: SecretStore = {
  get: (k) => keychain.getItem(k),
  keepHeld: () => keychain.keepHeldItems(),
  save: async (k, v) => ((await keychain.saveItem(k, v))?.keptInMemory ? "memory" : "saved"),
  remove: async (k) => {
    await keychain.removeItem(k);
  },
};

export type SecretVariables = { ok: true; variables: Record<string, string> } | { ok: false; message: string };

/**
 * The selection's variables with every secret one that `needed` names, that the selection lacks
 * and that the selection says the credential store holds for it, read from there. A key the
 * selection does not claim is never filled in: a blank one stays blank. A store that cannot be
 * reached fails the whole request, so it is never sent without its key.
 */
export async function withStoredSecrets(
  kind: ProviderKind,
  selection: ProviderSelection,
  needed: string[],
  store: SecretStore = credentialStore,
): Promise<SecretVariables> {
  const variables = { ...selection.variables };
  const claimed = selection.storedSecrets ?? [];
  for (const name of needed) {
    if (!isSecretVariable(name) || (variables[name] ?? "").trim() !== "" || !claimed.includes(name)) continue;
    try {
      const value = await store.get(secretItemKey(kind, selection.provider, name));
      if (value !== null) variables[name] = value;
    } catch (e) {
      if (storeLocked(e)) return { ok: false, message: lockedKeyMessage(name) };
      const cause = errorText(e, String(e));
      return { ok: false, message: `Cannot read ${name} from the credential store: ${cause}` };
    }
  }
  return { ok: true, variables };
}

/** What a request says when its key is in a locked keyring. */
export function lockedKeyMessage(name: string): string {
  return `Your ${secretLabel(name)} is stored in the system keyring, which is locked. Unlock the keyring, then try again.`;
}
