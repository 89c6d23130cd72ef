// The shortcuts the back end could not register (all of them, when another program or a second
// copy of this one holds the keys), kept for the notice that tells the user which keys and why.
import { onHostEvent, shortcuts, type ShortcutAction, type ShortcutsConfig } from "../core/host/commands";
import { Store } from "../core/state/store";
import { formatShortcutKey, getAllShortcutActions, MOVE_WINDOW } from "./settings/shortcuts/shortcuts";

export interface ShortcutFailure {
  action: string;
  key: string;
  error: string;
}

/** An action whose shortcut failed, by its name, with the keys that failed for it. */
export interface FailedShortcut {
  name: string;
  keys: string;
}

/** The shortcuts that failed for one reason. */
export interface ShortcutFailureGroup {
  error: string;
  shortcuts: FailedShortcut[];
}

/** The reason of a failure without the key the back end puts in front of it ("cannot register ctrl+a: "). */
function reasonOf(error: unknown): string {
  const text = typeof error === "string" ? error : String(error ?? "");
  return /^cannot register [^:]*: ([\s\S]+)$/i.exec(text)?.[1] ?? text;
}

/** The entries of a "shortcut-registration-error" list that name an action and a key. */
export function readFailures(payload: unknown): ShortcutFailure[] {
  if (!Array.isArray(payload)) return [];
  return payload
    .filter((t): t is [string, string, string] => Array.isArray(t) && typeof t[0] === "string" && typeof t[1] === "string" && !!t[0] && !!t[1])
    .map(([action, key, error]) => ({ action, key, error: reasonOf(error) }));
}

/**
 * The failures by reason, in the order they came; the move shortcut is registered once per arrow
 * key, and its failures for one reason make one entry.
 */
export function failureGroups(failures: ShortcutFailure[], actions: readonly ShortcutAction[]): ShortcutFailureGroup[] {
  const groups: { error: string; shortcuts: { name: string; keys: string[] }[] }[] = [];
  for (const f of failures) {
    const id = f.action.startsWith(`${MOVE_WINDOW}_`) ? MOVE_WINDOW : f.action;
    const name = actions.find((a) => a.id === id)?.name ?? f.action;
    let group = groups.find((g) => g.error === f.error);
    if (!group) groups.push((group = { error: f.error, shortcuts: [] }));
    const entry = group.shortcuts.find((e) => e.name === name);
    if (entry) entry.keys.push(formatShortcutKey(f.key));
    else group.shortcuts.push({ name, keys: [formatShortcutKey(f.key)] });
  }
  return groups.map(({ error, shortcuts }) => ({ error, shortcuts: shortcuts.map((e) => ({ name: e.name, keys: e.keys.join(", ") })) }));
}

export interface ShortcutFailureState {
  failures: ShortcutFailure[];
  dismissed: boolean;
}

const sameFailures = (a: ShortcutFailure[], b: ShortcutFailure[]) =>
  a.length === b.length && a.every((f, i) => f.action === b[i].action && f.key === b[i].key && f.error === b[i].error);

export class ShortcutFailureNotices extends Store<ShortcutFailureState> {
  private listening: Promise<void> | undefined;

  constructor() {
    super({ failures: [], dismissed: false });
  }

  /**
   * Settles once the window hears the back end's failure reports. The back end sends them while
   * it answers a registration and they are not sent again, so a registration waits for this.
   */
  whenListening(): Promise<void> {
    this.listening ??= onHostEvent("shortcut-registration-error", (payload) => this.report(payload)).then(
      () => undefined,
      (e) => console.error("Failed to listen for shortcut registration errors:", e),
    );
    return this.listening;
  }

  /** A new list shows the notice again; the list the user dismissed, sent again, does not. */
  report(payload: unknown): void {
    const failures = readFailures(payload);
    if (failures.length === 0) return;
    if (sameFailures(failures, this.state.failures)) return;
    this.update({ failures, dismissed: false });
  }

  dismiss = (): void => this.update({ dismissed: true });

  /** A registration went through without a failure: nothing is left to tell. */
  clear(): void {
    this.update({ failures: [], dismissed: false });
  }

  /** What the notice shows; nothing once dismissed. */
  groups(actions: readonly ShortcutAction[] = getAllShortcutActions()): ShortcutFailureGroup[] {
    return this.state.dismissed ? [] : failureGroups(this.state.failures, actions);
  }
}

/** The window's one record of failed registrations. */
export const shortcutFailureNotices = new ShortcutFailureNotices();

/**
 * Sends the shortcuts to the back end with this window hearing what fails: the notice then names
 * the keys; a registration without a failure ends it.
 */
export async function registerShortcuts(config: Pick<ShortcutsConfig, "bindings">, notices: ShortcutFailureNotices = shortcutFailureNotices): Promise<null> {
  await notices.whenListening();
  const answer = await shortcuts.update(config);
  notices.clear();
  return answer;
}
