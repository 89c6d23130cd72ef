import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFake } from "../../../tests/unit/helpers";
import type { FakeHost } from "../../core/host/fake";
import { GRANTED_PAUSE_MS, PERMISSION_POLL_MS, PERMISSION_POLLS, PermissionWizardController, type WizardStep } from "./PermissionWizardController";

let fake: FakeHost;
beforeEach(() => {
  fake = installFake({ label: "main" });
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Access checks answer `answers` in turn, then the last one for good. */
function accessAnswers(...answers: (boolean | Error)[]) {
  let i = 0;
  fake.on("check_system_audio_access", () => {
    const a = answers[Math.min(i++, answers.length - 1)];
    return a instanceof Error ? Promise.reject(a) : a;
  });
}

function wizard() {
  const outcome = { onPermissionGranted: vi.fn(), onPermissionDenied: vi.fn() };
  const w = new PermissionWizardController(outcome);
  const steps: WizardStep[] = [];
  w.subscribe(() => {
    const step = w.getState().step;
    if (steps[steps.length - 1] !== step) steps.push(step);
  });
  return {
    w,
    steps,
    outcome,
    seen: () => ({
      step: w.getState().step,
      polls: w.getState().polls,
      checks: fake.callsTo("check_system_audio_access").length,
      granted: outcome.onPermissionGranted.mock.calls.length,
      denied: outcome.onPermissionDenied.mock.calls.length,
    }),
  };
}

const tick = async (ms: number): Promise<void> => {
  await vi.advanceTimersByTimeAsync(ms);
};

describe("the permission wizard", () => {
  it.each<[string, (boolean | Error)[], (w: PermissionWizardController) => Promise<void>, WizardStep[], ReturnType<ReturnType<typeof wizard>["seen"]>]>([
    ["access already there starts the capture after a pause", [true], () => tick(GRANTED_PAUSE_MS), ["granted"], { step: "granted", polls: 0, checks: 1, granted: 1, denied: 0 }],
    ["no access asks for it, without polling", [false], () => tick(PERMISSION_POLL_MS * 5), ["denied"], { step: "denied", polls: 0, checks: 1, granted: 0, denied: 1 }],
    ["a failed check counts as no access", [new Error("no bus")], () => tick(0), ["denied"], { step: "denied", polls: 0, checks: 1, granted: 0, denied: 1 }],
    [
      "a request polls once a second until access is there, then stops",
      [false, false, false, true],
      async (w) => {
        await w.request();
        await tick(PERMISSION_POLL_MS * 3 + GRANTED_PAUSE_MS);
        await tick(PERMISSION_POLL_MS * 5);
      },
      ["denied", "requesting", "granted"],
      { step: "granted", polls: 3, checks: 4, granted: 1, denied: 1 },
    ],
    [
      "a request that is never answered gives up after the last poll",
      [false],
      async (w) => {
        await w.request();
        await tick(PERMISSION_POLL_MS * (PERMISSION_POLLS + 5));
      },
      ["denied", "requesting", "denied"],
      { step: "denied", polls: PERMISSION_POLLS, checks: 1 + PERMISSION_POLLS, granted: 0, denied: 2 },
    ],
    [
      "a poll that fails is one more no",
      [false, new Error("no bus"), true],
      async (w) => {
        await w.request();
        await tick(PERMISSION_POLL_MS * 2 + GRANTED_PAUSE_MS);
      },
      ["denied", "requesting", "granted"],
      { step: "granted", polls: 2, checks: 3, granted: 1, denied: 1 },
    ],
    [
      "a checked-now no while polling is denied, and the poll goes on",
      [false, false, false, true],
      async (w) => {
        await w.request();
        await tick(PERMISSION_POLL_MS);
        await w.check();
        await tick(PERMISSION_POLL_MS * 2 + GRANTED_PAUSE_MS);
      },
      ["denied", "requesting", "checking", "denied", "granted"],
      { step: "granted", polls: 2, checks: 4, granted: 1, denied: 2 },
    ],
    [
      "stopping ends the poll",
      [false],
      async (w) => {
        await w.request();
        await tick(PERMISSION_POLL_MS);
        w.stop();
        await tick(PERMISSION_POLL_MS * 5);
      },
      ["denied", "requesting"],
      { step: "requesting", polls: 1, checks: 2, granted: 0, denied: 1 },
    ],
    [
      "stopping during the pause never starts the capture",
      [true],
      async (w) => {
        w.stop();
        await tick(GRANTED_PAUSE_MS * 2);
      },
      ["granted"],
      { step: "granted", polls: 0, checks: 1, granted: 0, denied: 0 },
    ],
  ])("%s", async (_name, answers, then, steps, seen) => {
    accessAnswers(...answers);
    const t = wizard();
    t.w.start();
    await tick(0);
    await then(t.w);
    expect(t.steps).toEqual(steps);
    expect(t.seen()).toEqual(seen);
  });

  it("a refused request is shown as no access and logged", async () => {
    accessAnswers(false);
    fake.on("request_system_audio_access", { error: "portal closed" });
    const t = wizard();
    t.w.start();
    await tick(0);
    await t.w.request();
    await tick(PERMISSION_POLL_MS * 3);
    expect(t.seen()).toEqual({ step: "denied", polls: 0, checks: 1, granted: 0, denied: 2 });
    expect(console.error).toHaveBeenCalledWith("Permission request failed:", expect.any(Error));
  });

  it("the capture starts only once the pause after the grant is over", async () => {
    accessAnswers(true);
    const t = wizard();
    t.w.start();
    await tick(GRANTED_PAUSE_MS - 1);
    expect(t.outcome.onPermissionGranted).not.toHaveBeenCalled();
    await tick(1);
    expect(t.outcome.onPermissionGranted).toHaveBeenCalledOnce();
  });

  it("answers to the latest callbacks the view handed it", async () => {
    accessAnswers(false);
    const t = wizard();
    const later = { onPermissionGranted: vi.fn(), onPermissionDenied: vi.fn() };
    t.w.setOutcome(later);
    t.w.start();
    await tick(0);
    expect([t.outcome.onPermissionDenied.mock.calls.length, later.onPermissionDenied.mock.calls.length]).toEqual([0, 1]);
  });
});
