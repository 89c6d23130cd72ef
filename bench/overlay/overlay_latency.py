#!/usr/bin/env python3
"""User-felt latencies of the overlay bar in the real program (run under Xvfb with a window manager):

1. screenshot shortcut press (xdotool, a real key press) to the picture shown in the bar, on a
   1920x1080 monitor: from just before the key press to the first animation frame that shows the
   new attachment;
2. answer pieces streamed at 100 per second by a loopback provider (through the HTTP plugin): for
   each piece, its send time to the first frame that shows it, and the longest frame while streaming;
   for the first answer of the page and for a later one.

The sequence runs twice: first on an empty shader cache (XDG_CACHE_HOME, where Mesa keeps the
compositor's compiled shaders), as on a machine's first run, then on the cache that run filled.

Page and script read the same wall clock. Goals: <= 100 ms press to picture; no frame > 50 ms.

Run: scripts/with-xvfb.sh --wm python3 bench/overlay/overlay_latency.py [--presses N] [--pieces N]

The stream's frames beside a baseline build, interleaved, with where the long ones go:
bench/overlay/answer_panel.py.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/e2e"))
from harness import wait_until  # noqa: E402
from overlay_helpers import FakeService, Overlay, configure, provider_settings, start_app  # noqa: E402

sys.path.insert(0, str(ROOT / "bench"))
from conditions import conditions, describe  # noqa: E402

SENT = {}


def piece_text(i):
    # Prose with a table and a code block now and then, so every frame renders real Markdown.
    if i % 40 == 20:
        # No digits right after the marker: cells run together in the text the page reads.
        return f"\n\n| item | value |\n|---|---|\n| w{i} | v{i} |\n\n"
    if i % 40 == 30:
        return f"\n\n```python\nvalue_{i} = compute({i})\n```\n\nw{i} "
    return f"w{i} "


class QuietServer(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # the program closes its stream when it stops; nothing to report


class StreamHandler(BaseHTTPRequestHandler):
    pieces = 300

    def log_message(self, *a):
        pass

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.end_headers()
        start = time.time()
        for i in range(self.pieces):
            target = start + i * 0.01
            while time.time() < target:
                time.sleep(max(0, min(0.002, target - time.time())))
            SENT[i] = time.time() * 1000
            self.wfile.write(("data: " + json.dumps({"choices": [{"delta": {"content": piece_text(i)}}]}) + "\n\n").encode())
            self.wfile.flush()
        self.wfile.write(b"data: [DONE]\n\n")
        self.wfile.flush()


WATCH_BADGE = """
window.__bench = {paints: [], event: 0, call: 0, update: 0};
if (!window.__benchHooked) {
  window.__benchHooked = true;
  window.__HALVORA__.listen('trigger-screenshot', () => { if (!window.__bench.event) window.__bench.event = Date.now(); });
  const ipc = window.webkit.messageHandlers.ipc;
  const post = ipc.postMessage.bind(ipc);
  // Calls go as JSON text.
  ipc.postMessage = (m) => {
    if (typeof m !== 'string' || !/"cmd":"capture_to_(base64|held)"/.test(m)) return post(m);
    window.__bench.call = Date.now();
    // The post settles at once; the answer comes later, as events do, and shows as the attachment.
    return post(m);
  };
}
const seen = () => { const b = document.querySelector('[data-attachment-count]'); return b ? b.textContent : '0'; };
let last = seen();
new MutationObserver(() => {
  const now = seen();
  if (now === last) return;
  last = now;
  window.__bench.update = Date.now();
  requestAnimationFrame(() => window.__bench.paints.push({count: now, t: Date.now()}));
}).observe(document.body, {subtree: true, childList: true, characterData: true});
"""


def watch_paints(paints):
    """Page script: after each change of the answer, the highest piece shown and when its frame came, into `paints`."""
    return """
{
  let pending = false;
  new MutationObserver(() => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      const a = document.querySelector('[data-answer]');
      // The highest piece marker shown; table cells run together, so no marker is followed by digits.
      let max = -1;
      for (const m of (a ? a.textContent : '').matchAll(/w(\\d+)/g)) max = Math.max(max, Number(m[1]));
      if (max >= 0) PAINTS.push({max, t: Date.now()});
    });
  }).observe(document.body, {subtree: true, childList: true, characterData: true});
}
""".replace("PAINTS", paints)


WATCH_STREAM = """
window.__stream = {paints: [], frames: [], ft: [], on: true};
let prev = performance.now();
const loop = (t) => { window.__stream.frames.push(t - prev); window.__stream.ft.push(Date.now()); prev = t; if (window.__stream.on) requestAnimationFrame(loop); };
requestAnimationFrame((t) => { prev = t; requestAnimationFrame(loop); });
""" + watch_paints("window.__stream.paints")


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


class Keyboard:
    """One xdotool that reads its commands from a pipe: starting a new one per press costs
    60-120 ms here, which would count as latency of the program."""

    def __init__(self):
        self.proc = subprocess.Popen(["xdotool", "-"], stdin=subprocess.PIPE, text=True, bufsize=1)

    def press(self, keys):
        self.proc.stdin.write(f"key --delay 0 {keys}\n")
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(5)


def bench_screenshot(app, bar, presses):
    latencies, parts = [], []
    keyboard = Keyboard()
    for n in range(presses):
        if n and n % 5 == 0:
            bar.js("document.querySelector('[aria-label=\"Attach images\"]').click()")
            wait_until(lambda: bar.js("return !![...document.querySelectorAll('button')].find((b) => b.textContent.includes('Remove All Images'))"), timeout=5)
            bar.js("[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Remove All Images')).click()")
            wait_until(lambda: bar.js("return !document.querySelector('[data-attachment-count]')"), timeout=5)
            time.sleep(0.3)
        bar.js(WATCH_BADGE)
        t0 = time.time() * 1000
        keyboard.press("ctrl+shift+s")
        assert wait_until(lambda: bar.js("return window.__bench.paints.length") > 0, timeout=10), "no picture"
        b = bar.js("return window.__bench")
        paint = b["paints"][0]["t"]
        latencies.append(paint - t0)
        if b["event"] and b["call"] and b["update"]:
            parts.append({"press -> event in page": b["event"] - t0, "event -> capture call": b["call"] - b["event"],
                          "capture call -> attachment rendered": b["update"] - b["call"],
                          "rendered -> next frame": paint - b["update"]})
        time.sleep(0.35)  # past the shortcut's repeat guard
    keyboard.close()
    return latencies, parts


def bench_stream(app, bar, pieces):
    bar.js(WATCH_STREAM)
    SENT.clear()
    bar.ask("Stream a long answer")
    assert wait_until(lambda: bar.js("return window.__stream.paints.length && window.__stream.paints.at(-1).max") == pieces - 1, timeout=60), \
        bar.js("return window.__stream.paints.at(-1)")
    bar.js("window.__stream.on = false")
    paints = bar.js("return window.__stream.paints")
    # Frames that end while pieces arrive or wait to be shown.
    start, end = min(SENT.values()), paints[-1]["t"]
    frames = [f for f, t in zip(bar.js("return window.__stream.frames"), bar.js("return window.__stream.ft")) if start < t <= end + 1]
    delays = []
    for i in range(pieces):
        shown = next((p["t"] for p in paints if p["max"] >= i), None)
        if shown is not None and i in SENT:
            delays.append(shown - SENT[i])
    return delays, frames


def one_run(label, base, cache, args):
    """The whole sequence in one program run, with Mesa's shader cache in `cache`."""
    before = conditions()
    fake = FakeService()
    app = start_app(fake, {"XDG_CACHE_HOME": cache, "MESA_SHADER_CACHE_DIR": os.path.join(cache, "mesa")})
    print(f"== {label}")
    try:
        configure(app, {**provider_settings(base), "Halvora_api_enabled": "false",
                        "screenshot_config": json.dumps({"mode": "manual", "autoPrompt": "Describe", "enabled": True})})
        bar = Overlay(app)
        bar.show()
        shots, parts = bench_screenshot(app, bar, args.presses)
        print(f"screenshot press -> picture shown (1920x1080, n={len(shots)}): "
              f"median {statistics.median(shots):.0f} ms, p90 {percentile(shots, 90):.0f} ms, max {max(shots):.0f} ms (goal <= 100 ms)")
        print(f"  each press: {' '.join(f'{v:.0f}' for v in shots)} ms")
        for name in (parts[0] if parts else {}):
            print(f"  {name}: median {statistics.median(p[name] for p in parts):.0f} ms "
                  f"(each: {' '.join(f'{p[name]:.0f}' for p in parts)})")
        bar.js("[...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === 'Attach images').click()")
        if bar.js("return !![...document.querySelectorAll('button')].find((b) => b.textContent.includes('Remove All Images'))"):
            bar.js("[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Remove All Images')).click()")
        time.sleep(0.3)
        # The first answer also opens the panel and runs its code for the first time; a later one
        # shows the steady state.
        for name in ("first answer", "later answer"):
            if name != "first answer":
                bar.js("document.querySelector('[aria-label=\"Clear conversation\"]').click()")
                assert wait_until(lambda: bar.js("return !document.querySelector('[data-answer]')"), timeout=10)
                time.sleep(0.5)
            delays, frames = bench_stream(app, bar, args.pieces)
            print(f"{name}: piece -> paint at 100 pieces/s (n={len(delays)}): median {statistics.median(delays):.0f} ms, "
                  f"p90 {percentile(delays, 90):.0f} ms, max {max(delays):.0f} ms")
            print(f"{name}: frames while streaming (n={len(frames)}): median {statistics.median(frames):.1f} ms, "
                  f"p99 {percentile(frames, 99):.1f} ms, longest {max(frames):.1f} ms, "
                  f"over 50 ms: {sum(f > 50 for f in frames)} (goal: none)")
        print(describe(own=app.app_pid, since=before))
    finally:
        app.stop()
        fake.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--presses", type=int, default=10)
    ap.add_argument("--pieces", type=int, default=300)
    args = ap.parse_args()
    StreamHandler.pieces = args.pieces
    server = QuietServer(("127.0.0.1", 0), StreamHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    # A first run on a machine compiles the compositor's shaders (hundreds of milliseconds with
    # a software renderer) and keeps them in Mesa's cache; every later run starts from that cache.
    cache = tempfile.mkdtemp(prefix="halvora-overlay-cache-")
    try:
        one_run("cold shader cache (a first run on this machine)", base, cache, args)
        one_run("warm shader cache (every later run)", base, cache, args)
    finally:
        server.shutdown()
        shutil.rmtree(cache, ignore_errors=True)


if __name__ == "__main__":
    main()
