#!/usr/bin/env python3
"""Streamed chat through the page's engine in the real program, at 50 pieces per second:

- page-side cost per piece: from the HTTP plugin's body read resolving in the page to the
  chat engine yielding the piece (base64 decode, UTF-8 decode, line split, JSON parse,
  delta lookup, generator hand-over);
- latency: from the loopback server writing a piece to the page receiving it from the engine.

    scripts/with-xvfb.sh --wm python3 bench/engine_stream.py [pieces]

The server stamps each piece with its wall-clock write time; the page stamps the engine's
yield with performance.timeOrigin + performance.now() (the same clock). WebKit rounds
performance.now() to whole milliseconds, so single readings of the cost are 0 or 1 ms; their
mean over many pieces is the figure to read.
"""

import json
import statistics
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import HalvoraApp  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from conditions import conditions, describe  # noqa: E402

PIECES = int(sys.argv[1]) if len(sys.argv) > 1 else 500
INTERVAL = 1 / 50


class Stream(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        start = time.monotonic()
        for i in range(PIECES):
            delay = start + i * INTERVAL - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            text = f"{i}@{time.time() * 1000:.3f}|"
            data = ("data: " + json.dumps({"choices": [{"delta": {"content": text}}]}) + "\n\n").encode()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()
        done = b"data: [DONE]\n\n"
        self.wfile.write(b"%x\r\n%s\r\n0\r\n\r\n" % (len(done), done))
        self.wfile.flush()
        self.close_connection = True


PAGE = """
const url = arguments[0];
const engines = window.__HALVORA_ENGINES__;
const reads = [];
engines.setBodyReadProbe((at) => reads.push(at));
const costs = [], latencies = [];
let seen = 0;
(async () => {
  const request = {
    provider: {
      id: "bench",
      curl: `curl ${url}/v1/chat/completions -d '{"model": "m", "messages": [{"role": "user", "content": "{{TEXT}}"}]}'`,
      responseContentPath: "choices[0].message.content",
      streaming: true,
    },
    selectedProvider: { provider: "bench", variables: {} },
    userMessage: "go",
  };
  for await (const item of engines.fetchAIResponse(request)) {
    const at = performance.now();
    if (item.type !== "piece") { done({ failure: item.message }); return; }
    const wall = performance.timeOrigin + at;
    for (const part of item.text.split("|")) {
      if (!part) continue;
      const sent = Number(part.split("@")[1]);
      latencies.push(wall - sent);
      seen++;
    }
    costs.push(at - reads[reads.length - 1]);
  }
  engines.setBodyReadProbe(null);
  done({ costs, latencies, seen, reads: reads.length });
})().catch((e) => done({ failure: String(e) }));
"""


def summary(values):
    values = sorted(values)
    pick = lambda q: values[min(len(values) - 1, int(q * len(values)))]
    return (f"mean {statistics.fmean(values):.3f} ms, median {statistics.median(values):.3f} ms, "
            f"p95 {pick(0.95):.3f} ms, max {values[-1]:.3f} ms")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Stream)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d" % server.server_address[1]
    before = conditions()
    with HalvoraApp() as app:
        app.wait_for_window("dashboard")
        deadline = time.time() + 15
        while not app.run_js("dashboard", "return !!window.__HALVORA_ENGINES__") and time.time() < deadline:
            time.sleep(0.1)
        app.run_js("dashboard", "localStorage.setItem('Halvora_api_enabled', 'false')")
        budget = PIECES * INTERVAL + 60
        app._request("POST", app._s("/timeouts"), {"script": int(budget * 1000)})
        r = app.run_js_async("dashboard", PAGE, url, timeout=budget)
        after = describe(own=app.app_pid, since=before)
    server.shutdown()
    if "failure" in r:
        sys.exit("stream failed: " + r["failure"])
    print(f"{r['seen']} pieces at 50/s, {r['reads']} plugin body reads")
    # The first piece also pays for the request set-up; it is left out of both figures.
    print("page-side cost per piece (plugin body read -> engine yield):", summary(r["costs"][1:]))
    print("latency (server write -> page receives piece):", summary(r["latencies"][1:]))
    print(after)


if __name__ == "__main__":
    main()
