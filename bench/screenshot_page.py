#!/usr/bin/env python3
"""Screenshot as the page sees it: from the page's `capture_to_base64` call to the
string in the page, on real screen content (a UI-like picture of text and panels, and a
photo-like plasma fractal, each put on the root window with ImageMagick).

    scripts/with-xvfb.sh --wm --screen 3840x2160x24 python3 bench/screenshot_page.py [calls]

With HALVORA_BASELINE_BINARY set to another build (e.g. one of an older commit), that
program runs beside this one and the calls are interleaved, so both figures come from
the same run. The 1080p case reads the top-left 1920x1080 monitor of the screen
(xrandr setmonitor).

Measured and not kept (WebKitGTK 2.50, Xvfb, llvmpipe): handing a large answer over as
the body of an app-scheme load instead of inline in the reply took 1.4-1.6x as long
(the scheme's body reaches the page at a few MB/s: 0.55-0.8 s for 4.8 MB, as text,
array buffer or blob alike); an array buffer as the reply value arrives as a plain
object, not as bytes.
"""

import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import HalvoraApp  # noqa: E402

LOREM = ("Halvora keeps the conversation going while you work. Ask about what is on the screen, "
         "summarise a call, or draft the next answer. Settings, shortcuts and providers live in "
         "the dashboard; the bar stays on top. ") * 60

MEASURE = """
const t0 = performance.now();
window.__HALVORA__.invoke('capture_to_base64').then(
  (s) => done({ms: performance.now() - t0, length: s.length, head: s.slice(0, 8)}),
  (e) => done({error: String(e && e.message || e)}));
"""


def screen_size() -> tuple[int, int]:
    out = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "dimensions:" in line:
            w, h = line.split()[1].split("x")
            return int(w), int(h)
    raise SystemExit("no screen size from xdpyinfo")


def make_picture(kind: str, w: int, h: int, folder: str) -> str:
    path = os.path.join(folder, f"{kind}-{w}x{h}.png")
    if kind == "photo":
        subprocess.run(["convert", "-size", f"{w}x{h}", "-seed", "7", "plasma:fractal", path], check=True)
        return path
    # One -annotate per line (the text is too long for a caption, and the policy here
    # refuses @file arguments).
    scale = w / 1920
    size = int(15 * scale)
    left, top = w // 5 + int(20 * scale), h // 12 + int(20 * scale)
    words, lines, line = LOREM.split(), [], ""
    for word in words:
        if len(line) + len(word) > 150:
            lines.append(line)
            line = ""
        line += word + " "
    text_args = []
    for i, text in enumerate(lines[: int((h * 0.8) // (size * 1.5))]):
        text_args += ["-annotate", f"+{left}+{top + int(i * size * 1.5)}", text]
    subprocess.run([
        "convert", "-size", f"{w}x{h}", "xc:#f4f5f8",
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


def main() -> None:
    # A plain kill still stops the programs and their drivers.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    full = screen_size()
    sizes = [(1920, 1080)] + ([full] if full != (1920, 1080) else [])
    folder = tempfile.mkdtemp(prefix="halvora-shot-")
    apps = {"this build": HalvoraApp()}
    if os.environ.get("HALVORA_BASELINE_BINARY"):
        apps["baseline"] = HalvoraApp(binary=os.environ["HALVORA_BASELINE_BINARY"])
    try:
        for app in apps.values():
            app.start()
            app.wait_for_window("main", timeout=30)
        for w, h in sizes:
            set_monitor(w, h, full)
            for kind in ("ui", "photo"):
                show_on_root(make_picture(kind, w, h, folder))
                times: dict[str, list[float]] = {name: [] for name in apps}
                length = 0
                for i in range(calls + 1):
                    for name, app in apps.items():
                        r = app.run_js_async("main", MEASURE, timeout=60)
                        if "error" in r:
                            raise SystemExit(f"{name}: {r['error']}")
                        if r["head"] != "iVBORw0K":
                            raise SystemExit(f"{name}: not a PNG in base64: {r['head']}")
                        length = r["length"]
                        if i:  # the first call of each case warms the buffers
                            times[name].append(r["ms"])
                line = f"{kind:5} {w}x{h} ({length / 1e6:.2f} MB of base64):"
                for name, t in times.items():
                    line += f"  {name} median {statistics.median(t):.1f} ms (min {min(t):.1f})"
                if "baseline" in times:
                    ratio = statistics.median(times["this build"]) / statistics.median(times["baseline"])
                    line += f"  ratio {ratio:.2f}"
                print(line, flush=True)
    finally:
        for app in apps.values():
            app.stop()
        set_monitor(*full, full)


if __name__ == "__main__":
    main()
