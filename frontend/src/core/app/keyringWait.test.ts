// Keys the keyring does not keep for good, through the application store of both windows: held
// for the run, left in clear text by an older version, locked away, and a keyring that unlocks.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeStore, twoWindows, WIN } from "../../../tests/unit/appStoreRig";
import { installFake, settle } from "../../../tests/unit/helpers";
import type { FakeHost } from "../host/fake";
import { MemoryStorageGroup } from "../settings/storage";
import { withStoredSecrets } from "../providers/secrets";

let fake: FakeHost;
beforeEach(() => {
  fake = installFake({ label: "main" });
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

// The shell when the Secret Service does not take a key: held in its memory for every window of this run.
function keyringRefuses(f: FakeHost) {
  f.on("plugin:keychain|save_item", (a) => {
    f.keychain.set(String(a.key), String(a.password));
    return { keptInMemory: true };
  });
}

describe("provider keys the credential store does not keep", () => {
  const ITEM = "halvora.provider.stt.groq.api_key";

  it("a clear-text key of an older version stays where it was, in both windows, until the store takes it", async () => {
    keyringRefuses(fake);
    const group = new MemoryStorageGroup();
    const legacy = JSON.stringify({ provider: "groq", variables: { api_key: "gsk-old", model: "w" } });
    group.window().setItem("curl_selected_stt_provider", legacy);
    const { a, b } = await twoWindows(group);
    await settle(10);
    for (const s of [a, b]) {
      expect(s.getState().selectedSttProvider.variables).toEqual({ model: "w", api_key: "gsk-old" });
      expect(s.getState().clearTextSecrets.STT).toEqual(["api_key"]);
      expect(s.getState().unsavedSecrets.STT).toEqual([]);
    }
    expect(group.window().getItem("curl_selected_stt_provider")).toBe(legacy);
    await a.onSetSelectedSttProvider({ provider: "groq", variables: { api_key: "gsk-old", model: "w2" } });
    await vi.waitFor(() => expect(JSON.parse(group.window().getItem("curl_selected_stt_provider")!).variables).toEqual({ api_key: "gsk-old", model: "w2" }));
    a.stop();
    b.stop();

    // The next start reaches a Secret Service: the key moves and the clear text goes.
    fake.on("plugin:keychain|save_item", (x) => {
      fake.keychain.set(String(x.key), String(x.password));
      return null;
    });
    const c = makeStore(group.window(), "dashboard").store;
    await c.start();
    const stored = group.window().getItem("curl_selected_stt_provider")!;
    expect(stored).not.toContain("gsk-old");
    expect(fake.keychain.get(ITEM)).toBe("gsk-old");
    expect(c.getState().clearTextSecrets.STT).toEqual([]);
    expect(c.getState().selectedSttProvider.variables.api_key).toBe("gsk-old");
    c.stop();
  });

  it("after a restart, a key the last run only held is no longer claimed and is asked for again", async () => {
    keyringRefuses(fake);
    const { group, a, b } = await twoWindows();
    await a.onSetSelectedSttProvider({ provider: "groq", variables: { api_key: "gsk-run", model: "w" } });
    await vi.waitFor(() => expect(b.getState().selectedSttProvider.variables.api_key).toBe("gsk-run"));
    expect(a.getState().unsavedSecrets.STT).toEqual(["api_key"]);
    a.stop();
    b.stop();

    // Halvora closed: the shell's memory is gone, and the next run has a start of its own.
    fake.keychain.clear();
    fake.startedAt += 3_600_000;
    fake.on("plugin:keychain|get_item", { error: "Credential store unavailable: no Secret Service could be reached (disabled)" });
    const bar = makeStore(group.window(), "main").store;
    await bar.start();
    const dash = makeStore(group.window(), "dashboard").store;
    await dash.start();
    expect(JSON.parse(group.window().getItem("curl_selected_stt_provider")!)).toEqual({ provider: "groq", variables: { model: "w" }, lost: ["api_key"] });
    for (const s of [bar, dash]) {
      expect(s.getState().selectedSttProvider).toEqual({ provider: "groq", variables: { model: "w" } });
      expect(s.getState().lostSecrets.STT).toEqual(["api_key"]);
      expect(s.getState().unsavedSecrets.STT).toEqual([]);
    }
    await dash.onSetSelectedSttProvider({ provider: "groq", variables: { api_key: "g", model: "w" } });
    expect(dash.getState().lostSecrets.STT).toEqual([]);
    bar.stop();
    dash.stop();
  });
});

// Through the keychain plugin's commands as the shell answers them, with a keyring that locks.
describe("a keyring locked and unlocked while Halvora runs", () => {
  const ITEM = "halvora.provider.stt.groq.api_key";
  const KEY = "curl_selected_stt_provider";
  const NEVER = 3_600_000;

  /** Both windows with an older key kept in the keyring, then the keyring locked and a new key typed in the dashboard. */
  async function typedWhileLocked(pollMs: number) {
    const group = new MemoryStorageGroup();
    const a = makeStore(group.window(), "dashboard", WIN, pollMs).store;
    const b = makeStore(group.window(), "main", WIN, pollMs).store;
    await a.start();
    await b.start();
    await a.onSetSelectedSttProvider({ provider: "groq", variables: { api_key: "gsk-older", model: "w" } });
    expect(fake.keychain.get(ITEM)).toBe("gsk-older");
    fake.keyringLocked = true;
    await a.onSetSelectedSttProvider({ provider: "groq", variables: { api_key: "gsk-newer", model: "w" } });
    await vi.waitFor(() => expect(b.getState().selectedSttProvider.variables.api_key).toBe("gsk-newer"));
    for (const s of [a, b]) expect(s.getState().unsavedSecrets.STT).toEqual(["api_key"]);
    expect(fake.keychain.get(ITEM)).toBe("gsk-older");
    return { group, a, b };
  }

  async function nextRun(group: MemoryStorageGroup) {
    fake.restart();
    const store = makeStore(group.window(), "dashboard", WIN, NEVER).store;
    await store.start();
    return store;
  }

  it("a key typed while locked goes into the keyring once it is unlocked, over the older one, and the next run uses it", async () => {
    const { group, a, b } = await typedWhileLocked(10);
    fake.keyringLocked = false;
    await vi.waitFor(() => expect(fake.keychain.get(ITEM)).toBe("gsk-newer"));
    await vi.waitFor(() => expect([a, b].map((s) => s.getState().unsavedSecrets.STT)).toEqual([[], []]));
    expect(group.window().getItem(KEY)).not.toContain("heldForRun");
    expect(group.window().getItem(KEY)).not.toContain("gsk-");
    a.stop();
    b.stop();

    const later = await nextRun(group);
    expect(later.getState().selectedSttProvider.variables.api_key).toBe("gsk-newer");
    expect(later.getState().lostSecrets.STT).toEqual([]);
    later.stop();
  });

  it("unlocked just before the program ends, the held key is written while the pages finish their work", async () => {
    const { group, a, b } = await typedWhileLocked(NEVER);
    fake.keyringLocked = false;
    expect(fake.heldKeys.has(ITEM)).toBe(true);
    await fake.finishPageWork();
    expect(fake.keychain.get(ITEM)).toBe("gsk-newer");
    expect(group.window().getItem(KEY)).not.toContain("heldForRun");
    a.stop();
    b.stop();

    const later = await nextRun(group);
    expect(later.getState().selectedSttProvider.variables.api_key).toBe("gsk-newer");
    later.stop();
  });

  it("still locked when the program ends: the next run uses no older key and says the typed one is gone", async () => {
    const { group, a, b } = await typedWhileLocked(NEVER);
    await fake.finishPageWork();
    a.stop();
    b.stop();

    fake.keyringLocked = false;
    const later = await nextRun(group);
    expect(later.getState().selectedSttProvider.variables).toEqual({ model: "w" });
    expect(later.getState().lostSecrets.STT).toEqual(["api_key"]);
    expect(fake.keychain.has(ITEM)).toBe(false);
    const forRequest = await withStoredSecrets("STT", later.getState().selectedSttProvider, ["api_key"]);
    expect(forRequest).toEqual({ ok: true, variables: { model: "w" } });
    later.stop();
  });

  it("a keyring locked at start: the key is reported locked, a request says so plainly, and the key is read once it is unlocked", async () => {
    const group = new MemoryStorageGroup();
    fake.keychain.set(ITEM, "gsk-kept");
    group.window().setItem(KEY, JSON.stringify({ provider: "groq", variables: { model: "w" }, secrets: { api_key: "r1" } }));
    fake.keyringLocked = true;
    const bar = makeStore(group.window(), "main", WIN, 10).store;
    const dash = makeStore(group.window(), "dashboard", WIN, 10).store;
    await bar.start();
    await dash.start();
    for (const s of [bar, dash]) {
      expect(s.getState().selectedSttProvider.variables).toEqual({ model: "w" });
      expect(s.getState().lockedSecrets.STT).toEqual(["api_key"]);
    }
    expect(await withStoredSecrets("STT", bar.getState().selectedSttProvider, ["api_key"])).toEqual({
      ok: false,
      message: "Your API key is stored in the system keyring, which is locked. Unlock the keyring, then try again.",
    });

    fake.keyringLocked = false;
    for (const s of [bar, dash]) {
      await vi.waitFor(() => expect(s.getState().selectedSttProvider.variables.api_key).toBe("gsk-kept"));
      expect(s.getState().lockedSecrets.STT).toEqual([]);
    }
    bar.stop();
    dash.stop();
  });
});
