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
