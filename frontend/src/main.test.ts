// The page's start-up as a window runs it, with the app's own boot left out: what happens before
// the app's code runs is the page's entry alone.
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFake } from "../tests/unit/helpers";
import { startLoopbackServer, type LoopbackServer } from "./core/host/testing/loopbackServer";

const boot = vi.hoisted(() => vi.fn());
vi.mock("./boot/boot", () => ({ boot }));
// The frame as a build makes it (tests build none).
vi.mock("virtual:first-frame", () => ({ default: '<div class="frame"><main></main></div>', noCallsMarkup: "" }));

let server: LoopbackServer | undefined;
afterEach(async () => {
  await server?.close();
  server = undefined;
  vi.unstubAllEnvs();
});

describe("the page's entry", () => {
  it("reports an error that happens while the dashboard's first frame is up, before the app's code runs", async () => {
    const events: string[] = [];
    server = await startLoopbackServer((x) => {
      const body = x.request.body.toString("utf8");
      if (body.includes('"type":"event"')) events.push(body);
      x.response.writeHead(200, { "Content-Type": "application/json" });
      x.response.end("{}");
    });
    vi.stubEnv("VITE_ERROR_REPORTING_DSN", `http://publickey@127.0.0.1:${new URL(server.origin).port}/1`);
    installFake({ label: "dashboard" });
    window.history.replaceState(null, "", "/chats");
    document.body.innerHTML = '<div id="root"></div>';

    await import("./main");
    // The first frame is up and the app's code has not started.
    expect(document.querySelector("[data-first-frame]")).not.toBeNull();
    expect(boot).not.toHaveBeenCalled();
    // An error event without an error object: the test runner takes only those with one as its own.
    window.dispatchEvent(new ErrorEvent("error", { message: "failed before the app started" }));

    await vi.waitFor(() => expect(boot).toHaveBeenCalled(), { timeout: 10_000 });
    await vi.waitFor(() => expect(events.some((e) => e.includes("failed before the app started"))).toBe(true), { timeout: 10_000 });
  });
});

describe("the dashboard's start", () => {
  it("shows no content before the bar's shortcuts are registered", async () => {
    let answer: (v: null) => void = () => {};
    const registered = new Promise<null>((r) => (answer = r));
    const fake = installFake({ label: "dashboard", handlers: { update_shortcuts: () => registered } });
    window.history.replaceState(null, "", "/chats");
    document.body.innerHTML = '<div id="root"></div>';
    vi.resetModules();
    boot.mockClear();

    await import("./main");
    await vi.waitFor(() => expect(fake.callsTo("update_shortcuts")).toHaveLength(1));
    await vi.waitFor(() => expect(boot).toHaveBeenCalled(), { timeout: 10_000 });
    // The app's first render waits for what boot is handed: still pending while the answer is.
    const contentAfter = boot.mock.calls[0][2] as Promise<unknown>;
    const pending = Symbol("pending");
    // A promise that has settled wins the race against one made after it.
    const settled = async () => (await Promise.race([contentAfter, Promise.resolve(pending)])) !== pending;
    expect(await settled()).toBe(false);
    answer(null);
    await vi.waitFor(async () => expect(await settled()).toBe(true));
  });
});
