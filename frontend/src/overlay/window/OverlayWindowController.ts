// Start-up work of the overlay page and its reaction to the visibility shortcut.
import { useEffect, useLayoutEffect, useState, type RefObject } from "react";
import { CHAT_HISTORY_MIGRATED_KEY } from "../../core/settings/keys";
import { browserStorage, type SettingsStorage } from "../../core/settings/storage";
import { getShortcutsConfig } from "../../dashboard/settings/shortcuts/shortcuts";
import { migrateLegacyHistory, reportLegacyMove } from "../../core/data/legacyHistoryMove";
import { onHostEventEffect, shortcuts, windows, type ShortcutsConfig } from "../../core/host/commands";
import { REGISTRATION_ERROR_EVENT, shortcutListeners } from "../shortcuts/ShortcutEventBridge";
import { Store } from "../../core/state/store";
import { useStore } from "../../core/state/hooks";
import { POPOVER_CONTENT_ID } from "../../core/ui/popover";
import { TooltipSuppressor } from "./TooltipSuppressor";

export interface MigrationResult {
  success?: boolean;
  migratedCount?: number;
  error?: unknown;
}

export interface OverlayWindowOptions {
  storage?: SettingsStorage;
  loadShortcutsConfig?: () => ShortcutsConfig;
  /** Moves the chat history kept by older versions into the database. */
  migrateLegacyHistory?: () => Promise<MigrationResult>;
  doc?: Document;
  /** The page's shortcut events; registration waits until they are listened to. */
  shortcutEvents?: { whenListening(): Promise<void> };
}

export interface OverlayWindowState {
  isHidden: boolean;
}

/** What a put-away changed on one panel, so that the bar's return can undo it. */
interface PutAwayPanel {
  panel: HTMLElement;
  display: string;
  priority: string;
  state: string | null;
}

/**
 * Puts away the page's popover panels at once, so a hidden bar never reappears with a stale panel
 * and no panel stays clickable over it. Every open panel goes, not just the first: the live-call
 * panel and the updater's can be open beside a chat panel. Answers what it changed on the panels.
 */
export function putAwayPopover(doc: Document = document): PutAwayPanel[] {
  const changed: PutAwayPanel[] = [];
  for (const panel of doc.querySelectorAll<HTMLElement>(`[id="${POPOVER_CONTENT_ID}"]`)) {
    changed.push({ panel, display: panel.style.getPropertyValue("display"), priority: panel.style.getPropertyPriority("display"), state: panel.getAttribute("data-state") });
    panel.style.setProperty("display", "none", "important");
    panel.setAttribute("data-state", "closed");
  }
  for (const trigger of doc.querySelectorAll('[data-slot="popover-trigger"]')) trigger.setAttribute("data-state", "closed");
  return changed;
}

/**
 * Shows again the panels a hide put away that are still open (a panel closed meanwhile has left
 * the page), as they were before it: the answer that streamed on while the bar was hidden is there.
 */
function restorePanels(changed: PutAwayPanel[]): void {
  for (const { panel, display, priority, state } of changed) {
    if (!panel.isConnected) continue;
    if (display) panel.style.setProperty("display", display, priority);
    else panel.style.removeProperty("display");
    if (state === null) panel.removeAttribute("data-state");
    else panel.setAttribute("data-state", state);
  }
}

/**
 * While the bar is hidden the page's root carries this attribute, and the overlay's styles keep
 * every floating panel off the screen: also one that opens, or is brought back, meanwhile.
 */
export const BAR_HIDDEN_ATTRIBUTE = "data-bar-hidden";

/**
 * Whether a press lands on a control marked `data-keeps-chat-panel`: no outside click for the chat's
 * answer panel. Starting a call puts that panel away with the chat's row, to come back when it ends.
 */
export function keepsChatPanel(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("[data-keeps-chat-panel]") !== null;
}

/**
 * Brings back a panel that was put away while its popover stayed open: its owner calls this when
 * it has something new to show (a new question, a new utterance), or the answer would stream into
 * a panel nobody can see.
 */
export function bringBackPanel(panel: HTMLElement | null): void {
  if (!panel || panel.style.getPropertyValue("display") !== "none") return;
  panel.style.removeProperty("display");
  panel.setAttribute("data-state", "open");
}

/** Brings the panel in `ref` back whenever `news` changes to a non-empty value. */
export function useBringBackPanel(ref: RefObject<HTMLElement | null>, news: string): void {
  useLayoutEffect(() => {
    if (news) bringBackPanel(ref.current);
  }, [ref, news]);
}

export class OverlayWindowController extends Store<OverlayWindowState> {
  private readonly storage: SettingsStorage;
  private readonly loadShortcutsConfig: () => ShortcutsConfig;
  private readonly migrateLegacyHistory: () => Promise<MigrationResult>;
  private readonly doc: Document;
  private readonly shortcutEvents: { whenListening(): Promise<void> };
  /** What the hide of the bar put away, for its return. */
  private hiddenPanels: PutAwayPanel[] = [];

  constructor(options: OverlayWindowOptions = {}) {
    super({ isHidden: false });
    this.storage = options.storage ?? browserStorage;
    this.loadShortcutsConfig = options.loadShortcutsConfig ?? getShortcutsConfig;
    this.migrateLegacyHistory = options.migrateLegacyHistory ?? (() => migrateLegacyHistory());
    this.doc = options.doc ?? document;
    this.shortcutEvents = options.shortcutEvents ?? shortcutListeners;
  }

  setIsHidden = (isHidden: boolean): void => this.update({ isHidden });

  override start(): void {
    if (this.started) return;
    this.onStop(onHostEventEffect("toggle-window-visibility", (visible) => this.onVisibility(visible)));
    // Also when the page starts again with its bar shown (a reload after its page died).
    this.keepInputInStep();
    this.onStop(() => this.doc.documentElement.removeAttribute(BAR_HIDDEN_ATTRIBUTE));
    const onRegistrationError = (e: Event) => this.onRegistrationError((e as CustomEvent).detail);
    window.addEventListener(REGISTRATION_ERROR_EVENT, onRegistrationError);
    this.onStop(() => window.removeEventListener(REGISTRATION_ERROR_EVENT, onRegistrationError));
    void this.registerShortcuts();
    void this.migrateHistory();
    const tooltips = new TooltipSuppressor(this.doc);
    tooltips.start();
    this.onStop(() => tooltips.stop());
  }

  private async registerShortcuts(): Promise<void> {
    try {
      // The back end reports failed registrations (all of them, when another copy of the program
      // holds the keys) as an event while it answers; the page must be listening by then.
      await this.shortcutEvents.whenListening();
      await shortcuts.update(this.loadShortcutsConfig());
    } catch (e) {
      console.error("Failed to initialize shortcuts:", e);
    }
  }

  private async migrateHistory(): Promise<void> {
    if (this.storage.getItem(CHAT_HISTORY_MIGRATED_KEY) === "true") return;
    try {
      reportLegacyMove(await this.migrateLegacyHistory());
    } catch (e) {
      console.error("Critical migration failure:", e);
    }
  }

  // Acted on on every platform: the back end shows and focuses the bar when it becomes visible,
  // and hiding is the page's own job, so without this the bar could never be hidden on Linux.
  // The panels go with the bar and come back with it; a "shown" while the bar is shown puts
  // them away.
  private onVisibility(visible: unknown): void {
    if (typeof visible !== "boolean") return;
    const returning = visible && this.getState().isHidden;
    this.update({ isHidden: !visible });
    this.doc.documentElement.toggleAttribute(BAR_HIDDEN_ATTRIBUTE, !visible);
    this.keepInputInStep();
    if (returning) {
      restorePanels(this.hiddenPanels);
      this.hiddenPanels = [];
    } else if (!visible) {
      this.hiddenPanels = putAwayPopover(this.doc);
    } else {
      putAwayPopover(this.doc);
    }
  }

  // The window takes clicks and keys exactly while the content shows, whoever hid it (the
  // shortcut, a close request, another page's event): a hidden bar's window stays mapped.
  private keepInputInStep(): void {
    windows.setWindowInput(!this.getState().isHidden).catch((e: unknown) => console.error("Failed to set the bar's input:", e));
  }

  private onRegistrationError(detail: unknown): void {
    if (!Array.isArray(detail) || detail.length === 0) return;
    const failed = detail
      .filter((t): t is [string, string, string] => Array.isArray(t) && !!t[0] && !!t[1])
      .map(([action, key, error]) => ({ action, key, error }));
    if (failed.length) console.warn("Some shortcuts could not be registered:", failed);
  }
}

export function useOverlayWindowController(options?: OverlayWindowOptions): { controller: OverlayWindowController; isHidden: boolean; setIsHidden: (v: boolean) => void } {
  const [controller] = useState(() => new OverlayWindowController(options));
  useEffect(() => {
    controller.start();
    return () => controller.stop();
  }, [controller]);
  const { isHidden } = useStore(controller);
  return { controller, isHidden, setIsHidden: controller.setIsHidden };
}
