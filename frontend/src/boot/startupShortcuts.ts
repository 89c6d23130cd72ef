// The bar's page loads when the bar is first shown, but the global shortcuts that show it
// (and act on it) must work from the start: the dashboard, the window open at start,
// registers them. The bar registers the same ones again once it loads.
import { shortcuts } from "../core/host/commands";
import { getShortcutsConfig } from "../dashboard/settings/shortcuts/shortcuts";

export async function registerStartupShortcuts(update = shortcuts.update, config = getShortcutsConfig): Promise<void> {
  try {
    await update(config());
  } catch (e) {
    console.error("Failed to initialize shortcuts:", e);
  }
}
