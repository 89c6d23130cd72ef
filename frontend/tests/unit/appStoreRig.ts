// The application store as the windows run it, over a storage group the test holds.
import { AppStore } from "../../src/core/app/store";
import { MemoryStorageGroup, type SettingsStorage } from "../../src/core/settings/storage";

export const WIN = () => "Win32";
export const LINUX = () => "Linux x86_64";

export function makeStore(storage: SettingsStorage, label = "main", platform = WIN, keyringPollMs?: number) {
  const root = document.createElement("div");
  const store = new AppStore({ storage, label, platform, root: () => root, keyringPollMs });
  return { store, root };
}

/** The dashboard's store and the bar's over one storage, both started. */
export async function twoWindows(group = new MemoryStorageGroup()) {
  const a = makeStore(group.window(), "dashboard").store;
  const b = makeStore(group.window(), "main").store;
  await a.start();
  await b.start();
  return { group, a, b };
}
