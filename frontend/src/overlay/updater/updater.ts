// The overlay's update offer: check once, download and install with progress. The back end
// refuses a package without a valid signature and starts the new version itself after installing.
import { updater, type DownloadEvent, type UpdateInfo } from "../../core/host";
import { Store } from "../../core/state/store";

export type UpdateStatus = "uptodate" | "checking" | "available" | "downloading" | "installing" | "ready" | "error" | "failed";

export interface Progress {
  downloaded: number;
  contentLength: number;
  percentage: number;
}

export interface UpdaterState {
  status: UpdateStatus;
  update: UpdateInfo | null;
  progress: Progress;
  open: boolean;
  openedByButton: boolean;
  /** Installed, but the program was not replaced within the expected time: a manual restart finishes it. */
  restartOverdue: boolean;
}

/** The back end restarts 2 s after installing; past this the panel stops saying it is restarting. */
export const RESTART_GRACE_MS = 15000;

export function nextProgress(p: Progress, e: DownloadEvent): Progress {
  if (e.event === "Started") {
    const len = e.data?.contentLength;
    return { ...p, contentLength: typeof len === "number" && len > 0 ? len : 0 };
  }
  if (e.event === "Progress") {
    const downloaded = p.downloaded + (Number(e.data?.chunkLength) || 0);
    return { ...p, downloaded, percentage: p.contentLength > 0 ? Math.round((downloaded / p.contentLength) * 100) : 0 };
  }
  return p;
}

function versionParts(v: string): number[] | null {
  const m = /^v?(\d+)(?:\.(\d+))?(?:\.(\d+))?/.exec(v.trim());
  if (!m) return null;
  return [Number(m[1]), Number(m[2] ?? 0), Number(m[3] ?? 0)];
}

/** Whether `candidate` is a later release than `current`; unreadable versions are never newer. */
export function isNewerVersion(candidate: string, current: string): boolean {
  const a = versionParts(candidate);
  const b = versionParts(current);
  if (!a || !b) return false;
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] > b[i];
  // Same numbers: a release is newer than its own pre-release.
  return /-/.test(current.trim()) && !/-/.test(candidate.trim());
}

export interface UpdaterHost {
  check(): Promise<UpdateInfo | null>;
  downloadAndInstall(onProgress: (e: DownloadEvent) => void): Promise<void>;
  /** The overlay's height switch (the window resizer): grows for an open panel, collapses when none is. */
  resizeWindow(open: boolean): Promise<void>;
}

/** The updater plugin; the panel adds the overlay's window resizer. */
export const updaterHost: Omit<UpdaterHost, "resizeWindow"> = {
  check: () => updater.check(),
  downloadAndInstall: (onProgress) => updater.downloadAndInstall(onProgress),
};

const BUSY: UpdateStatus[] = ["downloading", "installing", "ready"];

export class UpdaterController extends Store<UpdaterState> {
  private checked = false;

  constructor(private readonly host: UpdaterHost) {
    super({ status: "uptodate", update: null, progress: { downloaded: 0, contentLength: 0, percentage: 0 }, open: false, openedByButton: false, restartOverdue: false });
  }

  override start(): void {
    if (this.checked) return;
    this.checked = true;
    void this.check();
  }

  get busy(): boolean {
    return BUSY.includes(this.state.status);
  }

  async check(): Promise<void> {
    this.update({ status: "checking" });
    try {
      const found = await this.host.check();
      if (found && isNewerVersion(found.version, found.currentVersion)) this.update({ status: "available", update: found });
      else this.update({ status: "uptodate", update: null });
    } catch (e) {
      console.error("Failed to check for updates:", e);
      this.setOpen(false);
      this.update({ status: "error" });
    }
  }

  setOpen(open: boolean, byButton = false): void {
    if (open === this.state.open) return;
    this.update({ open, openedByButton: open && byButton });
    void this.host.resizeWindow(open);
  }

  toggleFromButton(): void {
    this.setOpen(!this.state.open, true);
  }

  /** An outside click closes the panel, except while an update is on its way in. */
  outsideClick(): void {
    if (!this.busy) this.setOpen(false);
  }

  async downloadAndInstall(): Promise<void> {
    if (!this.state.update || this.busy) return;
    this.update({ status: "downloading", progress: { downloaded: 0, contentLength: 0, percentage: 0 }, restartOverdue: false });
    try {
      await this.host.downloadAndInstall((e) => {
        if (e.event === "Finished") this.update({ status: "installing" });
        else this.update({ progress: nextProgress(this.state.progress, e) });
      });
      this.update({ status: "ready" });
      // The back end replaces this process shortly; should it not, the panel says what to do.
      this.later(RESTART_GRACE_MS, () => {
        if (this.state.status === "ready") this.update({ restartOverdue: true });
      });
    } catch (e) {
      console.error("Failed to download/install update:", e);
      this.update({ status: "failed" });
      this.setOpen(true);
    }
  }
}
