import { afterEach, describe, expect, it, vi } from "vitest";
import { startLoopbackServer, type Exchange, type LoopbackServer } from "./host/testing/loopbackServer";
import { initErrorReporting, reportError } from "./errorReporting";

let server: LoopbackServer | undefined;
afterEach(async () => {
  await server?.close();
  server = undefined;
});

/** The next report's text as it reached the service. */
async function nextReport(s: LoopbackServer): Promise<string> {
  for (;;) {
    const x: Exchange = await s.next();
    const body = x.request.body.toString("utf8");
    if (body.includes('"type":"event"')) return body;
  }
}

describe("error reports", () => {
  it("carry no console lines: what the page logged of a conversation stays on the machine", async () => {
    server = await startLoopbackServer((x) => {
      x.response.writeHead(200, { "Content-Type": "application/json" });
      x.response.end("{}");
    });
    const { port } = new URL(server.origin);
    vi.spyOn(console, "error").mockImplementation(() => {});
    // Spied before the client starts, so its own console hooks (if any) sit in front of the spy.
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(initErrorReporting(`http://publickey@127.0.0.1:${port}/1`)).toBe(true);
    reportError(new Error("first report"), { handled: true });
    expect(await nextReport(server)).toContain("first report");

    console.warn("Failed to save conversation:", "the customer said their card number is 4111");
    expect(warn).toHaveBeenCalled();
    reportError(new Error("second report"), { handled: true });
    const second = await nextReport(server);
    expect(second).toContain("second report");
    expect(second).not.toContain("4111");
  });
});
