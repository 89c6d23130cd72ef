import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFake } from "../../../tests/unit/helpers";
import type { FakeHost } from "../../core/host/fake";
import { SystemAudioPermissionWizard } from "./LiveCallParts";
import { GRANTED_PAUSE_MS, PERMISSION_POLL_MS } from "./PermissionWizardController";

let fake: FakeHost;
beforeEach(() => {
  fake = installFake({ label: "main" });
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const tick = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe("SystemAudioPermissionWizard", () => {
  const wizard = (view: ReturnType<typeof render>) => view.container.querySelector("[data-permission-wizard]")!;

  it("shows the wizard's steps and polls, and stops polling once gone", async () => {
    fake.on("check_system_audio_access", { value: false });
    const view = render(<SystemAudioPermissionWizard onPermissionGranted={() => {}} onPermissionDenied={() => {}} />);
    await tick(0);
    expect(wizard(view).getAttribute("data-permission-wizard")).toBe("denied");
    fireEvent.click(view.getByText("Grant Permission"));
    await tick(PERMISSION_POLL_MS);
    expect(wizard(view).textContent).toContain("Enable Halvo in System Settings (1/20)");
    // "Check Now" finds no access: denied, while the poll goes on until the view is gone.
    fireEvent.click(view.getByText("Check Now"));
    await tick(0);
    expect(wizard(view).getAttribute("data-permission-wizard")).toBe("denied");
    view.unmount();
    const checks = fake.callsTo("check_system_audio_access").length;
    await tick(PERMISSION_POLL_MS * 3);
    expect(fake.callsTo("check_system_audio_access")).toHaveLength(checks);
  });

  it("a granted access starts the capture after the pause", async () => {
    const onPermissionGranted = vi.fn();
    const view = render(<SystemAudioPermissionWizard onPermissionGranted={onPermissionGranted} onPermissionDenied={() => {}} />);
    await tick(0);
    expect(wizard(view).textContent).toContain("Permission Granted");
    expect(onPermissionGranted).not.toHaveBeenCalled();
    await tick(GRANTED_PAUSE_MS);
    expect(onPermissionGranted).toHaveBeenCalledOnce();
  });
});
