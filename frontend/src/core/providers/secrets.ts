// Provider selections keep their secret variables (API keys) in the credential store; local
// storage holds only the non-secret part and a revision marker, so the other window still sees a
// change event when a key changes and reloads it from the credential store.
import { keychain } from "../host/plugins";
import type { ProviderSelection } from "./types";
import type { ProviderKind } from "./custom";
import { errorText } from "../errorText";

export interface SecretStore {
  get(key: string): Promise<string | null>;
  /** "memory" when the store could not be reached and holds the value only until Halvora closes. */
  save(key: string, value: string): Promise<"saved" | "memory">;
  remove(key: string): Promise<void>;
}

/** What local storage holds for one selection. */
export interface StoredSelection {
  provider: string;
  variables: Record<string, string>;
  /** Secret variable name → revision; the values live in the credential store. */
  secrets?: Record<string, string>;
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
  return out;
}

export function newRevision(): string {
  return `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;
}

export interface SelectionCodec {
  /** Full selection (secrets filled in) from the stored form. Legacy clear-text secrets move to the credential store. */
  load(kind: ProviderKind, stored: StoredSelection): Promise<{ selection: ProviderSelection; rewrite?: StoredSelection }>;
  /**
   * Stored form of a full selection, saving changed secrets first. A secret the credential store
   * refuses is left out of the stored form and kept in memory for this run (see `unsaved`).
   */
  store(kind: ProviderKind, selection: ProviderSelection, previous: StoredSelection | undefined): Promise<StoredSelection>;
  /** Names of this selection's secrets that only this run holds, because the credential store could not keep them. */
  unsaved(kind: ProviderKind, provider: string): string[];
}

export function createSelectionCodec(secrets: SecretStore): SelectionCodec {
  // Last value seen per credential item, so an unchanged key is not written again.
  const known = new Map<string, string>();
  // Secrets the credential store refused: item key -> value, held by this window for this run only.
  const memoryOnly = new Map<string, string>();
  // Secrets the shell holds in its memory because no Secret Service could be reached.
  const keptInMemory = new Set<string>();
  // Items whose stored value could not be read: kept, not removed, until they are replaced.
  const unreadable = new Set<string>();
  const remove = async (itemKey: string) => {
    memoryOnly.delete(itemKey);
    keptInMemory.delete(itemKey);
    unreadable.delete(itemKey);
    known.delete(itemKey);
    try {
      await secrets.remove(itemKey);
    } catch (e) {
      console.error("Failed to remove provider key:", e);
    }
  };
  return {
    unsaved(kind, provider) {
      const prefix = secretItemKey(kind, provider, "");
      const names = new Set([...memoryOnly.keys(), ...keptInMemory].filter((k) => k.startsWith(prefix)).map((k) => k.slice(prefix.length)));
      return [...names];
    },
    async load(kind, stored) {
      const variables: Record<string, string> = {};
      const legacy: Record<string, string> = {};
      for (const [k, v] of Object.entries(stored.variables)) {
        if (isSecretVariable(k) && v !== "") legacy[k] = v;
        else variables[k] = v;
      }
      const storedSecrets = Object.keys(stored.secrets ?? {});
      for (const name of storedSecrets) {
        const itemKey = secretItemKey(kind, stored.provider, name);
        try {
          const value = await secrets.get(itemKey);
          unreadable.delete(itemKey);
          if (value !== null) {
            variables[name] = value;
            known.set(itemKey, value);
          }
        } catch (e) {
          console.error("Failed to read provider key:", e);
          unreadable.add(itemKey);
        }
      }
      const prefix = secretItemKey(kind, stored.provider, "");
      for (const [itemKey, value] of memoryOnly) {
        const name = itemKey.slice(prefix.length);
        if (itemKey.startsWith(prefix) && (variables[name] ?? "") === "") variables[name] = value;
      }
      let rewrite: StoredSelection | undefined;
      if (Object.keys(legacy).length) {
        Object.assign(variables, legacy);
        rewrite = await this.store(kind, { provider: stored.provider, variables }, stored);
      }
      const selection: ProviderSelection = { provider: stored.provider, variables };
      if (storedSecrets.length) selection.storedSecrets = storedSecrets;
      return { selection, rewrite };
    },
    async store(kind, selection, previous) {
      const variables: Record<string, string> = {};
      const marks: Record<string, string> = {};
      const prevMarks = previous && previous.provider === selection.provider ? (previous.secrets ?? {}) : {};
      for (const [k, v] of Object.entries(selection.variables)) {
        if (!isSecretVariable(k)) {
          variables[k] = v;
          continue;
        }
        const itemKey = secretItemKey(kind, selection.provider, k);
        if (v === "") continue; // removed below with every other secret this form no longer marks
        if (known.get(itemKey) === v && prevMarks[k] !== undefined) {
          marks[k] = prevMarks[k];
          continue;
        }
        let where: "saved" | "memory";
        try {
          where = await secrets.save(itemKey, v);
        } catch (e) {
          console.error("Failed to save provider key:", e);
          memoryOnly.set(itemKey, v);
          continue;
        }
        memoryOnly.delete(itemKey);
        unreadable.delete(itemKey);
        if (where === "memory") keptInMemory.add(itemKey);
        else keptInMemory.delete(itemKey);
        known.set(itemKey, v);
        marks[k] = newRevision();
      }
      // What the page shows is what is kept: a key blanked, or left behind by a switch to another
      // provider, goes from the credential store too, so no request can pick it up later.
      for (const name of Object.keys(previous?.secrets ?? {})) {
        const itemKey = secretItemKey(kind, previous!.provider, name);
        const sameItem = previous!.provider === selection.provider;
        if (sameItem && marks[name] !== undefined) continue;
        if (sameItem && unreadable.has(itemKey) && selection.variables[name] === undefined) {
          marks[name] = previous!.secrets![name]; // never read, never changed: still the user's key
          continue;
        }
        await remove(itemKey);
      }
      if (previous && previous.provider !== selection.provider) {
        // Keys this run held for the provider left behind go too (they had no marks to remove).
        const prefix = secretItemKey(kind, previous.provider, "");
        for (const itemKey of [...memoryOnly.keys(), ...keptInMemory]) if (itemKey.startsWith(prefix)) await remove(itemKey);
      }
      for (const [k, v] of Object.entries(selection.variables)) {
        const itemKey = secretItemKey(kind, selection.provider, k);
        if (v === "" && isSecretVariable(k) && marks[k] === undefined && (memoryOnly.has(itemKey) || known.has(itemKey) || keptInMemory.has(itemKey))) await remove(itemKey);
      }
      const out: StoredSelection = { provider: selection.provider, variables };
      if (Object.keys(marks).length) out.secrets = marks;
      return out;
    },
  };
}

/** The shell's credential store (the keychain plugin). */
export const credentialStore: SecretStore = {
  get: (k) => keychain.getItem(k),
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
      const cause = errorText(e, String(e));
      return { ok: false, message: `Cannot read ${name} from the credential store: ${cause}` };
    }
  }
  return { ok: true, variables };
}
