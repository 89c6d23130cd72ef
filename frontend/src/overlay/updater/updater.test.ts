import { afterEach, describe, expect, it, vi } from "vitest";
import type { DownloadEvent } from "../../core/host";
import { RESTART_GRACE_MS, UpdaterController, isNewerVersion, nextProgress, type Progress, type UpdaterHost } from "./updater";

const zero: Progress = { downloaded: 0, contentLength: 0, percentage: 0 };
const run = (events: DownloadEvent[]) => events.reduce(nextProgress, zero);
const chunks = (n: number, size: number): DownloadEvent[] => Array.from({ length: n }, () => ({ event: "Progress", data: { chunkLength: size } }));

describe("download progress", () => {
  it.each([
    ["half of a known length", [{ event: "Started", data: { contentLength: 2_000_000 } }, ...chunks(4, 250_000)], { downloaded: 1_000_000, contentLength: 2_000_000, percentage: 50 }],
    ["no content length", [{ event: "Started", data: { contentLength: null } }, ...chunks(3, 10)], { downloaded: 30, contentLength: 0, percentage: 0 }],
    ["halves round up", [{ event: "Started", data: { contentLength: 200 } }, ...chunks(1, 1)], { downloaded: 1, contentLength: 200, percentage: 1 }],
    ["rounds to the nearest", [{ event: "Started", data: { contentLength: 3 } }, ...chunks(1, 1)], { downloaded: 1, contentLength: 3, percentage: 33 }],
    ["all of it", [{ event: "Started", data: { contentLength: 7 } }, ...chunks(7, 1), { event: "Finished" }], { downloaded: 7, contentLength: 7, percentage: 100 }],
  ] as [string, DownloadEvent[], Progress][])("%s", (_, events, want) => expect(run(events)).toEqual(want));
});

describe("isNewerVersion", () => {
  it.each([
    ["0.2.0", "0.1.9", true],
    ["v1.0.0", "0.9.9", true],
    ["0.1.10", "0.1.9", true],
    ["0.1.9", "0.1.9", false],
    ["0.1.8", "0.1.9", false],
    ["1.0.0", "1.0.0-beta.1", true],
    ["garbage", "0.1.9", false],
  ])("%s over %s: %s", (a, b, want) => expect(isNewerVersion(a, b)).toBe(want));
});

function host(over: Partial<UpdaterHost> = {}) {
  const h: UpdaterHost = {
    check: async () => ({ version: "0.2.0", currentVersion: "0.1.9", body: "notes" }),
    downloadAndInstall: async (on) => {
      on({ event: "Started", data: { contentLength: 10 } });
      on({ event: "Progress", data: { chunkLength: 10 } });
      on({ event: "Finished" });
    },
    resizeWindow: async () => {},
    ...over,
  };
  return { h };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("updater panel", () => {
  it("an offer that is not newer than the running version is not shown", async () => {
    const c = new UpdaterController(host({ check: async () => ({ version: "0.1.9", currentVersion: "0.1.9" }) }).h);
    await c.check();
    expect(c.getState().status).toBe("uptodate");
  });

  it("installs, says it is restarting, and stops waiting when no restart comes", async () => {
    vi.useFakeTimers();
    const c = new UpdaterController(host().h);
    await c.check();
    await c.downloadAndInstall();
    expect(c.getState()).toMatchObject({ status: "ready", progress: { percentage: 100 }, restartOverdue: false });
    vi.advanceTimersByTime(RESTART_GRACE_MS - 1);
    expect(c.getState().restartOverdue).toBe(false);
    vi.advanceTimersByTime(1);
    expect(c.getState().restartOverdue).toBe(true);
  });

  it("a refused package fails and opens the panel; outside clicks close it only when idle", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const resizeWindow = vi.fn(async () => {});
    const c = new UpdaterController(host({ resizeWindow, downloadAndInstall: async () => Promise.reject(new Error("signature check failed")) }).h);
    await c.check();
    await c.downloadAndInstall();
    expect(c.getState()).toMatchObject({ status: "failed", open: true });
    expect(resizeWindow).toHaveBeenLastCalledWith(true);
    c.outsideClick();
    expect(c.getState().open).toBe(false);
    expect(resizeWindow).toHaveBeenLastCalledWith(false);
  });

  it("a failed check hides the panel", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const c = new UpdaterController(host({ check: async () => Promise.reject(new Error("offline")) }).h);
    await c.check();
    expect(c.getState().status).toBe("error");
  });
});
