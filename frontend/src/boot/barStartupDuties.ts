// The bar's page loads when the bar is first shown, but two of its start-up jobs cannot wait
// for that: the global shortcuts that show the bar (and act on it) must work from the start,
// and chat history kept by older versions must be in the database the dashboard lists. The
// dashboard, the window open at start, does both; the bar does them again once it loads
// (registering the same shortcuts; the history moves once).
import { shortcuts, type ShortcutsConfig } from "../core/host/commands";
import { moveLegacyHistory } from "../core/data/legacyHistoryMove";
import { getShortcutsConfig } from "../dashboard/settings/shortcuts/shortcuts";

export interface BarStartupDuties {
  registerShortcuts: (config: ShortcutsConfig) => Promise<unknown>;
  shortcutsConfig: () => ShortcutsConfig;
  /** Moves the old history and reports how it went. */
  migrateHistory: () => Promise<unknown>;
}

const real: BarStartupDuties = {
  registerShortcuts: (config) => shortcuts.update(config),
  shortcutsConfig: () => getShortcutsConfig(),
  migrateHistory: () => moveLegacyHistory(),
};

/** Runs both jobs; one failing does not keep the other from running. */
export async function runBarStartupDuties(duties: BarStartupDuties = real): Promise<void> {
  try {
    await duties.registerShortcuts(duties.shortcutsConfig());
  } catch (e) {
    console.error("Failed to initialize shortcuts:", e);
  }
  try {
    await duties.migrateHistory();
  } catch (e) {
    console.error("Critical migration failure:", e);
  }
}
