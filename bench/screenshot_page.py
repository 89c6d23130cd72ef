#!/usr/bin/env python3
"""Screenshot as the page sees it, on real screen content (a UI-like picture of text and
panels, and a photo-like plasma fractal, put on the root window with ImageMagick; the
picture changes before every call, as a real screen does).

Two roads, measured side by side in the same run, alternating call by call:
  text: `capture_to_base64`, the PNG's base64 string in the page, shown as a data URL;
  held: `capture_to_held`, the back end keeps the PNG and a 640x360 preview, and the page
        shows the preview from its URL on the app origin (`/held/<id>.preview.png`).
Each figure runs from the call to the picture decoded and drawn in the page (two frames
after `img.decode()`), with the command's answer alone beside it. Then a question through
the curl-template provider road to a loopback server, carrying the 4K (or largest) photo-like
capture either as the base64 text or as the held reference: from the call to the request's
head and its whole body at the server.

    scripts/with-xvfb.sh --wm --screen 3840x2160x24 python3 bench/screenshot_page.py [calls]

Every line gives the load average and the number of foreign WebKit web processes (those
that are not the program's own); a line measured at a load above 4 is marked BUSY.
The 1080p case reads the top-left 1920x1080 monitor of the screen (xrandr setmonitor).

Measured and not kept (WebKitGTK 2.50, Xvfb, llvmpipe): showing the whole held PNG from
its URL (4K photo, 17 MB): fetching it over the app scheme took 320-580 ms and decoding it
610-760 ms (load 13), so the page shows a preview and the whole picture goes to requests
only. Handing a large answer over as
the body of an app-scheme load read by script (fetch, as text, array buffer or blob)
instead of inline in the reply took 1.4-1.6x as long; an array buffer as the reply value
arrives as a plain object, not as bytes.
"""

import http.server
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import HalvoraApp  # noqa: E402
from show_bar import show_bar  # noqa: E402

LOREM = ("Halvora keeps the conversation going while you work. Ask about what is on the screen, "
         "summarise a call, or draft the next answer. Settings, shortcuts and providers live in "
         "the dashboard; the bar stays on top. ") * 60
PICTURES_PER_CASE = 3
BUSY_LOAD = 4.0

# Shown as the attachment list shows a picture: a small box, the whole picture decoded.
SHOW = """
async function show(src, t0) {
  const img = new Image();
  img.style.cssText = 'position:fixed;left:0;top:0;width:160px;height:90px;object-fit:contain;z-index:99999';
  img.src = src;
  document.body.appendChild(img);
  await img.decode();
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const ms = performance.now() - t0;
  img.remove();
  return ms;
}
"""

MEASURE = {
    "text": SHOW + """
const t0 = performance.now();
window.__HALVORA__.invoke('capture_to_base64').then(async (s) => {
  const answered = performance.now() - t0;
  if (s.slice(0, 8) !== 'iVBORw0K') return done({error: 'not a PNG in base64: ' + s.slice(0, 8)});
  const shown = await show('data:image/png;base64,' + s, t0);
  done({answered, shown, size: s.length});
}, (e) => done({error: String(e && e.message || e)}));
""",
    "held": SHOW + """
const t0 = performance.now();
window.__HALVORA__.invoke('capture_to_held').then(async (h) => {
  const answered = performance.now() - t0;
  try {
    const shown = await show('/held/' + h.id + '.preview.png', t0);
    done({answered, shown, size: h.size});
  } catch (e) {
    done({error: String(e && e.message || e)});
  } finally {
    window.__HALVORA__.invoke('release_held_image', {id: h.id});
  }
}, (e) => done({error: String(e && e.message || e)}));
""",
}

# Leaves the capture in the page (as text) or in the back end (held) for the send figure.
PREPARE_SEND = {
    "text": "window.__HALVORA__.invoke('capture_to_base64').then((s) => { window.__benchImage = s; done(s.length); });",
    "held": "window.__HALVORA__.invoke('capture_to_held').then((h) => { window.__benchImage = 'held-image:' + h.id; "
            "window.__benchHeld = h.id; done(h.size); });",
}
SEND = """
const request = arguments[0];
request.imagesBase64 = [window.__benchImage];
const sentAt = Date.now();
window.__HALVORA_ENGINES__.ask(request).then((a) => done({sentAt, answer: a}), (e) => done({error: String(e)}));
"""


class Arrivals(http.server.BaseHTTPRequestHandler):
    """A provider's chat endpoint that notes when each request's head and whole body arrived."""
    seen: list = []

    def log_message(self, *args):
        pass

    def do_POST(self):
        head = time.time() * 1000
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        Arrivals.seen.append({"head": head, "body": time.time() * 1000, "size": len(body)})
        out = b'data: {"choices":[{"delta":{"content":"ok"}}]}\n\ndata: [DONE]\n\n'
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)


def conditions(apps) -> tuple[str, bool]:
    load = os.getloadavg()[0]
    own = set()
    for app in apps:
        if app.app_pid:
            own |= descendants(app.app_pid)
    out = subprocess.run(["pgrep", "WebKitWebProcess"], capture_output=True, text=True).stdout.split()
    foreign = len([p for p in out if int(p) not in own])
    busy = load > BUSY_LOAD
    return f"[load {load:.2f}, foreign WebKit {foreign}{', BUSY' if busy else ''}]", busy


def descendants(pid: int) -> set[int]:
    found, todo = set(), [pid]
    while todo:
        p = todo.pop()
        kids = subprocess.run(["pgrep", "-P", str(p)], capture_output=True, text=True).stdout.split()
        for k in map(int, kids):
            if k not in found:
                found.add(k)
                todo.append(k)
    return found


def screen_size() -> tuple[int, int]:
    out = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "dimensions:" in line:
            w, h = line.split()[1].split("x")
            return int(w), int(h)
    raise SystemExit("no screen size from xdpyinfo")


def make_picture(kind: str, w: int, h: int, variant: int, folder: str) -> str:
    path = os.path.join(folder, f"{kind}-{w}x{h}-{variant}.png")
    if kind == "photo":
        subprocess.run(["/usr/bin/convert", "-size", f"{w}x{h}", "-seed", str(7 + variant), "plasma:fractal", path],
                       check=True)
        return path
    # One -annotate per line (the text is too long for a caption, and the policy here
    # refuses @file arguments); each variant scrolls the text by a line.
    scale = w / 1920
    size = int(15 * scale)
    left, top = w // 5 + int(20 * scale), h // 12 + int(20 * scale)
    words, lines, line = LOREM.split(), [], ""
    for word in words[variant * 7:]:
        if len(line) + len(word) > 150:
            lines.append(line)
            line = ""
        line += word + " "
    text_args = []
    for i, text in enumerate(lines[: int((h * 0.8) // (size * 1.5))]):
        text_args += ["-annotate", f"+{left}+{top + int(i * size * 1.5)}", text]
    subprocess.run([
        "/usr/bin/convert", "-size", f"{w}x{h}", "xc:#f4f5f8",
        "-fill", "#1e2230", "-draw", f"rectangle 0,0 {w // 6},{h}",
        "-fill", "#ffffff", "-draw", f"rectangle {w // 5},{h // 12} {w - w // 20},{h - h // 20}",
        "-fill", "#2a2a2a", "-font", "DejaVu-Sans", "-pointsize", str(size), *text_args, path], check=True)
    return path


def show_on_root(path: str) -> None:
    # display sets the root background and leaves; its exit status means nothing here.
    subprocess.run(["display", "-window", "root", path], check=False, timeout=60)


def set_monitor(w: int, h: int, full: tuple[int, int]) -> None:
    subprocess.run(["xrandr", "--delmonitor", "BENCH"], capture_output=True)
    if (w, h) != full:
        subprocess.run(["xrandr", "--setmonitor", "BENCH", f"{w}/508x{h}/286+0+0", "screen"], check=True)


def median_line(name: str, values: list[float]) -> str:
    return f"{name} median {statistics.median(values):.1f} ms (min {min(values):.1f})"


def measure_pages(app: HalvoraApp, apps, sizes, full, folder, calls) -> None:
    for w, h in sizes:
        set_monitor(w, h, full)
        for kind in ("ui", "photo"):
            pictures = [make_picture(kind, w, h, v, folder) for v in range(PICTURES_PER_CASE)]
            shown = {road: [] for road in MEASURE}
            answered = {road: [] for road in MEASURE}
            sizes_seen = []
            busy_calls = 0
            for i in range(calls + 1):
                # A new picture before every call: nothing is served from a screen that stood still.
                show_on_root(pictures[i % len(pictures)])
                roads = list(MEASURE) if i % 2 == 0 else list(reversed(MEASURE))
                for road in roads:
                    r = app.run_js_async("main", MEASURE[road], timeout=120)
                    if "error" in r:
                        raise SystemExit(f"{road}: {r['error']}")
                    if i:  # the first call of each case warms the buffers and the shaders
                        shown[road].append(r["shown"])
                        answered[road].append(r["answered"])
                        sizes_seen.append(r["size"])
                busy_calls += os.getloadavg()[0] > BUSY_LOAD
            cond, busy = conditions(apps)
            mb = statistics.median(sizes_seen) / 1e6
            line = f"{kind:5} {w}x{h} ({mb:.2f} MB of base64), call to picture shown:"
            for road in MEASURE:
                line += f"  {median_line(road, shown[road])}"
            ratio = statistics.median(shown["held"]) / statistics.median(shown["text"])
            line += f"  held/text {ratio:.2f}  | answer alone: "
            line += "  ".join(median_line(road, answered[road]) for road in MEASURE)
            line += f"  {cond}" + (f" ({busy_calls}/{calls + 1} calls at load > {BUSY_LOAD:g})" if busy_calls else "")
            print(line, flush=True)


def measure_send(app: HalvoraApp, apps, size, full, folder, calls) -> None:
    w, h = size
    set_monitor(w, h, full)
    show_on_root(make_picture("photo", w, h, 0, folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Arrivals)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/v1/chat/completions"
    template = ('{"model": "{{MODEL}}", "messages": [{"role": "user", "content": [{"type": "text", "text": "{{TEXT}}"}, '
                '{"type": "image_url", "image_url": {"url": "data:image/png;base64,{{IMAGE}}"}}]}]}')
    request = {
        "provider": {"id": "bench", "curl": f"curl {url} -H \"Authorization: Bearer {{{{API_KEY}}}}\" -d '{template}'",
                     "responseContentPath": "choices[0].message.content", "streaming": True},
        "selectedProvider": {"provider": "bench", "variables": {"api_key": "sk-bench", "model": "m"}},
        "userMessage": "What is on my screen?",
    }
    app.run_js("main", "localStorage.setItem('Halvora_api_enabled', 'false')")
    try:
        leave = {road: [] for road in PREPARE_SEND}
        whole = {road: [] for road in PREPARE_SEND}
        body_size = {}
        for i in range(calls + 1):
            for road in PREPARE_SEND:
                app.run_js_async("main", PREPARE_SEND[road], timeout=120)
                Arrivals.seen.clear()
                r = app.run_js_async("main", SEND, request, timeout=120)
                if "error" in r or not r["answer"].get("ok"):
                    raise SystemExit(f"send {road}: {r}")
                [arrival] = Arrivals.seen
                body_size[road] = arrival["size"]
                if road == "held":
                    app.run_js("main", "window.__HALVORA__.invoke('release_held_image', {id: window.__benchHeld})")
                if i:
                    leave[road].append(arrival["head"] - r["sentAt"])
                    whole[road].append(arrival["body"] - r["sentAt"])
        if body_size["text"] != body_size["held"]:
            raise SystemExit(f"the two roads sent bodies of different sizes: {body_size}")
        cond, _ = conditions(apps)
        line = f"send photo {w}x{h} ({body_size['held'] / 1e6:.2f} MB body), call to request head at the server:"
        for road in PREPARE_SEND:
            line += f"  {median_line(road, leave[road])}"
        line += "  | to whole body: " + "  ".join(median_line(road, whole[road]) for road in PREPARE_SEND)
        print(line + f"  {cond}", flush=True)
    finally:
        server.shutdown()


def main() -> None:
    # A plain kill still stops the programs and their drivers.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    full = screen_size()
    sizes = [(1920, 1080)] + ([full] if full != (1920, 1080) else [])
    folder = tempfile.mkdtemp(prefix="halvora-shot-")
    app = HalvoraApp()
    apps = [app]
    try:
        app.start()
        app.wait_for_window("main", timeout=30)
        app.wait_for_window("dashboard", timeout=30)
        # The bar is on screen when the user takes a screenshot; a hidden page draws no frames.
        show_bar(app)
        app._request("POST", app._s("/timeouts"), {"script": 120_000})
        deadline = time.time() + 30
        while not app.run_js("main", "return !!window.__HALVORA_ENGINES__"):
            if time.time() > deadline:
                raise SystemExit("the page's engines never appeared")
            time.sleep(0.1)
        cond, _ = conditions(apps)
        print(f"screenshot bench, {calls} calls per road and case {cond}", flush=True)
        measure_pages(app, apps, sizes, full, folder, calls)
        measure_send(app, apps, sizes[-1], full, folder, max(3, calls // 3))
    finally:
        app.stop()
        set_monitor(*full, full)


if __name__ == "__main__":
    main()
