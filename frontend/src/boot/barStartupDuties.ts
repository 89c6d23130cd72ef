// The bar's page loads once the dashboard's content is painted (or at the bar's first show, when
// that comes first), but two of its start-up jobs cannot wait for that: the global shortcuts that show the bar (and act on it) must work from the start,
// and chat history kept by older versions must be in the database the dashboard lists. The
// dashboard, the window open at start, does both; the bar does them again once it loads
// (registering the same shortcuts; the history moves once).
import type { ShortcutsConfig } from "../core/host/commands";
import { moveLegacyHistory } from "../core/data/legacyHistoryMove";
import { getShortcutsConfig } from "../dashboard/settings/shortcuts/shortcuts";
import { registerShortcuts } from "../dashboard/shortcutFailures";

export interface BarStartupDuties {
  registerShortcuts: (config: ShortcutsConfig) => Promise<unknown>;
  shortcutsConfig: () => ShortcutsConfig;
  /** Moves the old history and reports how it went. */
  migrateHistory: () => Promise<unknown>;
}

const real: BarStartupDuties = {
  // The failures of a second copy of the program are reported while it answers: heard first.
  registerShortcuts: (config) => registerShortcuts(config),
  shortcutsConfig: () => getShortcutsConfig(),
  migrateHistory: () => moveLegacyHistory(),
};

export interface BarStartup {
  /** Settles once the back end has answered the registration, also when it refused some keys. */
  shortcutsRegistered: Promise<void>;
  /** Settles once both jobs have run. */
  done: Promise<void>;
}

/**
 * Starts both jobs, the registration first: the page's content waits for it, so the bar's
 * shortcuts work from the moment the dashboard shows anything. One failing does not keep the
 * other from running.
 */
export function startBarStartupDuties(duties: BarStartupDuties = real): BarStartup {
  const shortcutsRegistered = (async () => {
    try {
      await duties.registerShortcuts(duties.shortcutsConfig());
    } catch (e) {
      console.error("Failed to initialize shortcuts:", e);
    }
  })();
  const done = shortcutsRegistered.then(async () => {
    try {
      await duties.migrateHistory();
    } catch (e) {
      console.error("Critical migration failure:", e);
    }
  });
  return { shortcutsRegistered, done };
}

/** Runs both jobs to their end. */
export async function runBarStartupDuties(duties: BarStartupDuties = real): Promise<void> {
  await startBarStartupDuties(duties).done;
}
