// The steps of granting system-audio access: a first check, then after a request a poll once a
// second until access is there or the wait runs out.
import { audio } from "../../core/host/commands";
import { Store } from "../../core/state/store";

export type WizardStep = "checking" | "granted" | "requesting" | "denied";

export const PERMISSION_POLL_MS = 1000;
export const PERMISSION_POLLS = 20;
/** The "granted" step stays in view this long before the capture starts. */
export const GRANTED_PAUSE_MS = 500;

export interface PermissionWizardState {
  step: WizardStep;
  /** Polls made since the last request. */
  polls: number;
}

export interface PermissionOutcome {
  onPermissionGranted: () => void;
  onPermissionDenied: () => void;
}

async function hasAccess(failure: string): Promise<boolean> {
  try {
    return await audio.checkSystemAudioAccess();
  } catch (e) {
    console.error(failure, e);
    return false;
  }
}

export class PermissionWizardController extends Store<PermissionWizardState> {
  /** Ends the poll under way; unset when none is. */
  private poll: (() => void) | undefined;

  constructor(private outcome: PermissionOutcome) {
    super({ step: "checking", polls: 0 });
  }

  /** The view's latest callbacks. */
  setOutcome(outcome: PermissionOutcome): void {
    this.outcome = outcome;
  }

  override start(): void {
    void this.check();
  }

  override stop(): void {
    this.stopPolling();
    super.stop();
  }

  /** The first check, and "Check Now": a no is shown as denied, while a poll under way goes on. */
  check = async (): Promise<void> => {
    this.update({ step: "checking" });
    const ok = await hasAccess("Permission check failed:");
    if (ok) this.granted();
    else this.denied();
  };

  request = async (): Promise<void> => {
    this.update({ step: "requesting", polls: 0 });
    try {
      await audio.requestSystemAudioAccess();
    } catch (e) {
      console.error("Permission request failed:", e);
      this.denied();
      return;
    }
    let n = 0;
    this.stopPolling();
    this.poll = this.every(PERMISSION_POLL_MS, async () => {
      n++;
      this.update({ polls: n });
      const ok = await hasAccess("Permission poll failed:");
      // Granted, run out or unmounted while the check was under way.
      if (!this.poll) return;
      if (ok) this.granted();
      else if (n >= PERMISSION_POLLS) {
        this.stopPolling();
        this.denied();
      }
    });
  };

  private stopPolling(): void {
    this.poll?.();
    this.poll = undefined;
  }

  private granted(): void {
    this.stopPolling();
    this.update({ step: "granted" });
    this.later(GRANTED_PAUSE_MS, () => this.outcome.onPermissionGranted());
  }

  private denied(): void {
    this.update({ step: "denied" });
    this.outcome.onPermissionDenied();
  }
}
