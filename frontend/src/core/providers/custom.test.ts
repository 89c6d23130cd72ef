import { describe, expect, it, vi } from "vitest";
import { MemoryStorageGroup } from "../settings/storage";
import { parseCurl } from "../curl/parser";
import { CustomSttRepository, readCustomProviders, readSavedCustomProviders } from "./custom";
import { createSelectionCodec, isSecretVariable, noPendingRemovals, storedPendingRemovals, type SecretStore } from "./secrets";

describe("readCustomProviders", () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  it("offers only entries whose template parses, marked custom", () => {
    const text = JSON.stringify([
      { id: "a", curl: "curl https://a.example -d '{}'", responseContentPath: "x", streaming: true },
      { id: "b", curl: "curl 'https://broken", responseContentPath: "x", streaming: true },
      { id: "c", curl: 5 },
      { curl: "curl https://no-id.example -d '{}'", responseContentPath: "x" },
      { id: "", curl: "curl https://empty-id.example -d '{}'", responseContentPath: "x" },
    ]);
    const out = readCustomProviders(text, "AI");
    expect(out.map((p) => [p.id, p.isCustom])).toEqual([["a", true]]);
  });
  it("keeps every saved entry with an id, one the parser refuses with the parser's own text", () => {
    const refused = "curl 'https://broken -F file={{AUDIO}}";
    const text = JSON.stringify([
      { id: "a", curl: "curl https://a.example -F file={{AUDIO}}", responseContentPath: "text", isCustom: true },
      { id: "b", curl: refused, responseContentPath: "text", isCustom: true },
      { id: "c", curl: 5 },
      { curl: "curl https://no-id.example -d '{}'" },
    ]);
    const saved = readSavedCustomProviders(text, "STT");
    const parsed = parseCurl(refused);
    expect(parsed.ok).toBe(false);
    expect(saved.map((s) => [s.provider.id, s.provider.isCustom, s.problem])).toEqual([
      ["a", true, undefined],
      ["b", true, parsed.ok ? "" : parsed.error],
      ["c", true, "Curl command is not text"],
    ]);
    expect(saved[1].provider.curl).toBe(refused);
    expect(readCustomProviders(text, "STT").map((p) => p.id)).toEqual(["a"]);
  });
  it.each([[null], ["{}"], ["not json"], ['"text"']])("answers an empty list for %j", (text) => {
    expect(readCustomProviders(text, "STT")).toEqual([]);
  });
  it("reads the older audio placeholder name in speech templates", () => {
    const text = JSON.stringify([{ id: "s", curl: "curl https://a.example -F file={{AUDIO_BASE64}}", responseContentPath: "text", streaming: false }]);
    expect(readCustomProviders(text, "STT")[0].curl).toBe("curl https://a.example -F file={{AUDIO}}");
    expect(readCustomProviders(text, "AI")[0].curl).toContain("AUDIO_BASE64");
  });
});

describe("CustomSttRepository", () => {
  it("adds, updates and removes records in the stored list", () => {
    const storage = new MemoryStorageGroup(false).window();
    let now = 1000;
    const repository = new CustomSttRepository(storage, () => now++);
    const a = repository.add({ curl: "curl https://a.example", responseContentPath: "text", streaming: true })!;
    repository.add({ curl: "curl https://b.example", responseContentPath: "text" });
    expect(a.id).toBe("custom-stt-1000");
    const stored = JSON.parse(storage.getItem("curl_custom_speech_providers")!);
    expect(stored[0]).toEqual({ curl: "curl https://a.example", streaming: false, responseContentPath: "text", id: "custom-stt-1000", isCustom: true });
    expect(Object.keys(stored[0])).toEqual(["curl", "streaming", "responseContentPath", "id", "isCustom"]);
    expect(repository.update("custom-stt-1000", { responseContentPath: "t2" })).toBe(true);
    expect(repository.update("nope", {})).toBe(false);
    expect(repository.list()[0].responseContentPath).toBe("t2");
    expect(repository.remove("custom-stt-1001")).toBe(true);
    expect(repository.remove("custom-stt-1001")).toBe(false);
    expect(repository.list().map((p) => p.id)).toEqual(["custom-stt-1000"]);
  });
  it("keeps only entries with an id and the custom mark", () => {
    const storage = new MemoryStorageGroup(false).window();
    storage.setItem("curl_custom_speech_providers", JSON.stringify([{ id: "x", isCustom: true, curl: "" }, { id: "y" }, { isCustom: true }]));
    expect(new CustomSttRepository(storage).list().map((p) => p.id)).toEqual(["x"]);
  });
});

function memorySecrets(where: "saved" | "memory" = "saved"): SecretStore & { items: Map<string, string>; saves: number } {
  const items = new Map<string, string>();
  const s = {
    items,
    saves: 0,
    get: async (k: string) => items.get(k) ?? null,
    save: async (k: string, v: string) => {
      s.saves++;
      items.set(k, v);
      return where;
    },
    remove: async (k: string) => {
      items.delete(k);
    },
  };
  return s;
}

describe("selection secrets", () => {
  it.each([
    ["api_key", true],
    ["apikey", true],
    ["token", true],
    ["client_secret", true],
    ["auth", true],
    ["bearer", true],
    ["pat", true],
    ["anything_new", true],
    ["model", false],
    ["MODEL", false],
    ["region", false],
    ["language", false],
    ["project_id", false],
    ["options", false],
  ])("%s is secret: %s", (name, want) => {
    expect(isSecretVariable(name)).toBe(want);
  });

  it("stores the key in the credential store and only a marker in the selection", async () => {
    const secrets = memorySecrets();
    const codec = createSelectionCodec(secrets);
    const stored = await codec.store("AI", { provider: "openai", variables: { api_key: "sk-1", model: "m" } }, undefined);
    expect(stored.variables).toEqual({ model: "m" });
    expect(JSON.stringify(stored)).not.toContain("sk-1");
    expect(secrets.items.get("halvora.provider.ai.openai.api_key")).toBe("sk-1");
    // Same key again: no write, same marker. New key: new marker.
    const again = await codec.store("AI", { provider: "openai", variables: { api_key: "sk-1", model: "m2" } }, stored);
    expect(again.secrets).toEqual(stored.secrets);
    expect(secrets.saves).toBe(1);
    const changed = await codec.store("AI", { provider: "openai", variables: { api_key: "sk-2", model: "m2" } }, again);
    expect(changed.secrets!.api_key).not.toBe(stored.secrets!.api_key);
    // Another window reads it back whole.
    const other = createSelectionCodec(secrets);
    expect((await other.load("AI", changed)).selection).toEqual({ provider: "openai", variables: { model: "m2", api_key: "sk-2" }, storedSecrets: ["api_key"] });
  });

  it("switching provider and back removes the first provider's key; nothing claims it", async () => {
    const secrets = memorySecrets();
    const codec = createSelectionCodec(secrets);
    const item = "halvora.provider.ai.openai.api_key";
    const openai = await codec.store("AI", { provider: "openai", variables: { api_key: "sk-OLD", model: "m" } }, undefined);
    expect(secrets.items.get(item)).toBe("sk-OLD");
    const groq = await codec.store("AI", { provider: "groq", variables: {} }, openai);
    expect(secrets.items.has(item)).toBe(false);
    const back = await codec.store("AI", { provider: "openai", variables: {} }, groq);
    expect(back).toEqual({ provider: "openai", variables: {} });
    expect((await createSelectionCodec(secrets).load("AI", back)).selection).toEqual({ provider: "openai", variables: {} });

    // Choosing the same provider again starts it empty too.
    const keyed = await codec.store("AI", { provider: "openai", variables: { api_key: "sk-2" } }, back);
    await codec.store("AI", { provider: "openai", variables: {} }, keyed);
    expect(secrets.items.has(item)).toBe(false);
  });

  it("a key the shell can only keep in memory is still claimed, so every window reads it, and is reported", async () => {
    const secrets = memorySecrets("memory");
    const codec = createSelectionCodec(secrets);
    const stored = await codec.store("AI", { provider: "openai", variables: { api_key: "sk-mem" } }, undefined);
    expect(stored.secrets?.api_key).toBeDefined();
    expect(codec.unsaved("AI", "openai")).toEqual(["api_key"]);
    expect((await createSelectionCodec(secrets).load("AI", stored)).selection.variables).toEqual({ api_key: "sk-mem" });
    await codec.store("AI", { provider: "openai", variables: { api_key: "" } }, stored);
    expect(codec.unsaved("AI", "openai")).toEqual([]);
    expect(secrets.items.size).toBe(0);
  });

  it("a key the credential store refuses is left out of the stored form and kept for this run", async () => {
    const secrets = memorySecrets();
    secrets.save = async () => Promise.reject(new Error("Secret Service unavailable"));
    const codec = createSelectionCodec(secrets);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const stored = await codec.store("AI", { provider: "custom-1", variables: { bearer: "b-1", model: "m" } }, undefined);
    expect(stored).toEqual({ provider: "custom-1", variables: { model: "m" } });
    expect(codec.unsaved("AI", "custom-1")).toEqual(["bearer"]);
    expect((await codec.load("AI", stored)).selection.variables).toEqual({ model: "m", bearer: "b-1" });
    expect(log).toHaveBeenCalled();
    // Switched away and back: the key held for this run is gone with the switch.
    const other = await codec.store("AI", { provider: "openai", variables: {} }, stored);
    const back = await codec.store("AI", { provider: "custom-1", variables: { model: "m" } }, other);
    expect((await codec.load("AI", back)).selection.variables).toEqual({ model: "m" });
    expect(codec.unsaved("AI", "custom-1")).toEqual([]);
  });

  it("an unreadable secret loads the rest of the selection", async () => {
    const secrets = memorySecrets();
    secrets.get = async () => Promise.reject(new Error("locked"));
    vi.spyOn(console, "error").mockImplementation(() => {});
    const codec = createSelectionCodec(secrets);
    const previous = { provider: "groq", variables: { model: "w" }, secrets: { api_key: "r1" } };
    const { selection } = await codec.load("STT", previous);
    expect(selection).toEqual({ provider: "groq", variables: { model: "w" }, storedSecrets: ["api_key"] });
    // Another setting changed meanwhile: the key that could not be read is kept, not dropped.
    const removed = vi.fn(async () => {});
    secrets.remove = removed;
    expect((await codec.store("STT", { provider: "groq", variables: { model: "w2" } }, previous)).secrets).toEqual({ api_key: "r1" });
    expect(removed).not.toHaveBeenCalled();
  });

  it("moves a key stored in the clear by an older version into the credential store", async () => {
    const secrets = memorySecrets();
    const codec = createSelectionCodec(secrets);
    const { selection, rewrite } = await codec.load("STT", { provider: "groq", variables: { api_key: "old", model: "w" } });
    expect(selection.variables).toEqual({ api_key: "old", model: "w" });
    expect(rewrite!.variables).toEqual({ model: "w" });
    expect(secrets.items.get("halvora.provider.stt.groq.api_key")).toBe("old");
  });
});

describe("keys the credential store does not keep for good", () => {
  const item = "halvora.provider.stt.groq.api_key";
  const refusing = (how: "memory" | "refuses") => {
    const secrets = memorySecrets("memory");
    if (how === "refuses") secrets.save = async () => Promise.reject(new Error("Cannot create an item in a locked collection"));
    return secrets;
  };

  it.each(["memory", "refuses"] as const)("a clear-text key of an older version stays where it was until it is kept for good (store: %s)", async (how) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const secrets = refusing(how);
    const legacy = { provider: "groq", variables: { api_key: "gsk-old", model: "w" } };
    const codec = createSelectionCodec(secrets);
    const { selection, rewrite } = await codec.load("STT", legacy);
    expect(selection.variables).toEqual({ model: "w", api_key: "gsk-old" });
    expect(rewrite).toBeUndefined();
    expect(codec.unsaved("STT", "groq")).toEqual([]);
    // Another setting changes: the copy is still kept, and the move is tried again.
    const saves = secrets.saves;
    const changed = await codec.store("STT", { provider: "groq", variables: { model: "w2", api_key: "gsk-old" } }, legacy);
    expect(changed).toEqual({ provider: "groq", variables: { model: "w2", api_key: "gsk-old" } });
    expect(secrets.saves).toBe(saves + (how === "memory" ? 1 : 0));

    // The store takes it at last: only then does the clear text go.
    const working = memorySecrets("saved");
    const later = await createSelectionCodec(working).load("STT", changed);
    expect(later.rewrite!.variables).toEqual({ model: "w2" });
    expect(later.rewrite!.secrets?.api_key).toBeDefined();
    expect(working.items.get(item)).toBe("gsk-old");
  });

  it("a new key typed over the clear-text one replaces it and is never written in the clear", async () => {
    const secrets = memorySecrets("memory");
    const legacy = { provider: "groq", variables: { api_key: "gsk-old" } };
    const codec = createSelectionCodec(secrets);
    await codec.load("STT", legacy);
    const typed = await codec.store("STT", { provider: "groq", variables: { api_key: "gsk-new" } }, legacy);
    expect(JSON.stringify(typed)).not.toContain("gsk-");
    expect(typed.heldForRun).toEqual(["api_key"]);
    expect(codec.unsaved("STT", "groq")).toEqual(["api_key"]);
  });

  // Runs by their start, as the shell tells them.
  const FIRST_RUN = 1_700_000_000_000;
  const LATER_RUN = FIRST_RUN + 3_600_000;

  it.each([
    ["answers nothing (a Secret Service came up)", async () => null],
    ["answers an older key (the held one never reached it)", async () => "gsk-older"],
    ["is locked", async () => Promise.reject(new Error("Failed to read item: Cannot read a locked item"))],
    ["cannot be reached", async () => Promise.reject(new Error("Credential store unavailable: no Secret Service could be reached"))],
  ])("a key held only for a run that has ended is no longer claimed and is noted lost, when the store %s", async (_, get) => {
    const secrets = memorySecrets("memory");
    const held = await createSelectionCodec(secrets, noPendingRemovals, FIRST_RUN).store("STT", { provider: "groq", variables: { api_key: "gsk-run", model: "w" } }, undefined);
    expect(held.heldForRun).toEqual(["api_key"]);
    // The same run: the shell answers it to every window.
    expect((await createSelectionCodec(secrets, noPendingRemovals, FIRST_RUN).load("STT", held)).rewrite).toBeUndefined();

    secrets.items.set(item, "gsk-older");
    secrets.get = get;
    const codec = createSelectionCodec(secrets, noPendingRemovals, LATER_RUN);
    const { selection, rewrite } = await codec.load("STT", held);
    expect(selection).toEqual({ provider: "groq", variables: { model: "w" } });
    expect(rewrite).toEqual({ provider: "groq", variables: { model: "w" }, lost: ["api_key"] });
    // Whatever the store holds under its name cannot be told from an older key: it goes.
    expect(secrets.items.has(item)).toBe(false);
    // Asked for until it is entered again; another setting changing keeps the note.
    expect((await codec.store("STT", { provider: "groq", variables: { model: "w2" } }, rewrite)).lost).toEqual(["api_key"]);
    expect((await codec.store("STT", { provider: "groq", variables: { model: "w2", api_key: "g" } }, rewrite)).lost).toBeUndefined();
    expect((await codec.store("STT", { provider: "openai-whisper", variables: {} }, rewrite)).lost).toBeUndefined();
  });

  it("a held key the shell wrote into the store is marked kept for good, so the next run reads it", async () => {
    const secrets = memorySecrets("memory");
    const codec = createSelectionCodec(secrets, noPendingRemovals, FIRST_RUN);
    const held = await codec.store("STT", { provider: "groq", variables: { api_key: "gsk-run", model: "w" } }, undefined);
    expect(codec.unsaved("STT", "groq")).toEqual(["api_key"]);
    // Still held by the shell: nothing changes.
    expect(codec.settleHeld("STT", held, [item])).toBeUndefined();
    // Another run's marks are not this run's to settle.
    expect(createSelectionCodec(secrets, noPendingRemovals, LATER_RUN).settleHeld("STT", held, [])).toBeUndefined();

    const settled = codec.settleHeld("STT", held, [])!;
    expect(settled).toEqual({ provider: "groq", variables: { model: "w" }, secrets: held.secrets });
    expect(codec.unsaved("STT", "groq")).toEqual([]);
    const next = createSelectionCodec(secrets, noPendingRemovals, LATER_RUN);
    const later = await next.load("STT", settled);
    expect(later).toEqual({ selection: { provider: "groq", variables: { model: "w", api_key: "gsk-run" }, storedSecrets: ["api_key"] }, rewrite: undefined });
    expect(next.unsaved("STT", "groq")).toEqual([]);
  });

  it("a key locked away keeps its claim and is reported locked until it is read, so a provider switch still removes it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const secrets = memorySecrets("saved");
    const kept = await createSelectionCodec(secrets).store("STT", { provider: "groq", variables: { api_key: "gsk-kept", model: "w" } }, undefined);
    const get = secrets.get;
    secrets.get = async () => Promise.reject(new Error("Failed to read item: Cannot read a locked item"));

    const codec = createSelectionCodec(secrets, noPendingRemovals, LATER_RUN);
    const { selection, rewrite } = await codec.load("STT", kept);
    expect(selection).toEqual({ provider: "groq", variables: { model: "w" }, storedSecrets: ["api_key"] });
    expect(rewrite).toBeUndefined();
    expect(codec.locked("STT", "groq")).toEqual(["api_key"]);
    expect(codec.unsaved("STT", "groq")).toEqual([]);
    // Unlocked again, the key is there and is read.
    secrets.get = get;
    expect((await codec.load("STT", kept)).selection.variables.api_key).toBe("gsk-kept");
    expect(codec.locked("STT", "groq")).toEqual([]);
    const switched = await codec.store("STT", { provider: "openai-whisper", variables: {} }, kept);
    expect(switched.secrets).toBeUndefined();
    expect(secrets.items.has(item)).toBe(false);
  });

  it("a removal that fails is tried again later, except of an item claimed again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const storage = new MemoryStorageGroup(false).window();
    const pending = storedPendingRemovals(storage, "pending");
    const secrets = memorySecrets();
    const codec = createSelectionCodec(secrets, pending);
    const openai = await codec.store("AI", { provider: "openai", variables: { api_key: "sk-1" } }, undefined);
    const removeWorks = secrets.remove;
    secrets.remove = async () => Promise.reject(new Error("Failed to remove item: Cannot delete a locked item"));
    await codec.store("AI", { provider: "groq", variables: {} }, openai);
    expect(pending.list()).toEqual(["halvora.provider.ai.openai.api_key"]);
    expect(storage.getItem("pending")).not.toContain("sk-1");

    // A later start, the store unlocked: the key goes and nothing is left to do.
    secrets.remove = removeWorks;
    const later = createSelectionCodec(secrets, storedPendingRemovals(storage, "pending"));
    await later.retryRemovals(["halvora.provider.ai.openai.api_key"]);
    expect(secrets.items.has("halvora.provider.ai.openai.api_key")).toBe(true);
    await later.retryRemovals([]);
    expect(secrets.items.has("halvora.provider.ai.openai.api_key")).toBe(false);
    expect(storage.getItem("pending")).toBeNull();

    // Saved for good again before the retry: no longer to be removed.
    pending.add("halvora.provider.ai.groq.api_key");
    await later.store("AI", { provider: "groq", variables: { api_key: "gsk" } }, undefined);
    expect(pending.list()).toEqual([]);
  });
});
