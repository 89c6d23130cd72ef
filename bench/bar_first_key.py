#!/usr/bin/env python3
"""How soon the bar takes the keys typed after its shortcut, in the real program with real keys
(xdotool): from the press of Ctrl+\\ to the first key typed after it showing in the bar's input,
and how many of the keys typed were lost. Keys are typed 40 ms after the press, one each 40 ms.

- first, as the content appears: the run's first press, as soon as the dashboard's content is on
  screen;
- first, settled: the run's first press, once the program has been idle a few seconds;
- later: the bar hidden by its shortcut and shown again.

Each run is a fresh program (fresh data directory). With `--baseline BINARY` (another build, from
bench/build_revision.sh) that build is measured too, runs interleaved. The machine's load is
printed before and after.

    scripts/with-xvfb.sh --wm python3 bench/bar_first_key.py [runs] [--baseline BINARY]
"""

import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
from conditions import conditions, describe  # noqa: E402
from harness import HalvoraApp, default_binary, wait_until  # noqa: E402
from test_shortcut_at_start import content_shown  # noqa: E402

TEXT = "abcdefghijklmnopqrst"
INPUT_VALUE = "const i = document.querySelector('[data-chat-input]'); return i ? i.value : null"
HIDDEN = "const v = document.querySelector('[data-view=OverlayBar]'); return v ? v.getAttribute('data-hidden') : null"
SETTLE_S = 4.0


def bar_js(app, script):
    try:
        return app.run_js("main", script) if "main" in app.handles() else None
    except Exception:  # the page is still starting
        return None


def press_and_measure(app, before=""):
    """Presses the shortcut, types TEXT; answers (seconds to the first key in the input, keys lost)."""
    typing = subprocess.Popen(["xdotool", "key", "ctrl+backslash", "sleep", "0.04", "type", "--delay", "40", TEXT])
    pressed = time.monotonic()
    first = None
    deadline = pressed + 60
    while time.monotonic() < deadline:
        value = bar_js(app, INPUT_VALUE)
        if value is not None and len(value) > len(before):
            first = time.monotonic() - pressed
            break
        time.sleep(0.005)
    typing.wait(30)
    # Whatever lands, lands within a few seconds of the last key.
    wait_until(lambda: bar_js(app, INPUT_VALUE) == before + TEXT, timeout=10)
    value = bar_js(app, INPUT_VALUE) or before
    return first, len(TEXT) - (len(value) - len(before))


def one_run(binary):
    out = {}
    with HalvoraApp(binary=binary) as app:
        assert wait_until(lambda: content_shown(app), timeout=60, interval=0.01)
        out["first, as the content appears"] = press_and_measure(app)
        value = bar_js(app, INPUT_VALUE) or ""
        subprocess.run(["xdotool", "key", "ctrl+backslash"], check=True)
        assert wait_until(lambda: bar_js(app, HIDDEN) == "true", timeout=20)
        time.sleep(0.5)
        out["later"] = press_and_measure(app, value)
    with HalvoraApp(binary=binary) as app:
        assert wait_until(lambda: content_shown(app), timeout=60)
        time.sleep(SETTLE_S)
        out["first, settled"] = press_and_measure(app)
    return out


def summary(values):
    seen = [v for v in values if v is not None]
    if not seen:
        return "no key landed"
    return f"median {statistics.median(seen) * 1000:.0f} ms (min {min(seen) * 1000:.0f}, max {max(seen) * 1000:.0f})"


def main():
    args = sys.argv[1:]
    programs = {"program": default_binary()}
    if "--baseline" in args:
        i = args.index("--baseline")
        programs["baseline"] = args[i + 1]
        del args[i:i + 2]
    runs = int(args[0]) if args else 3
    before = conditions()
    results = {name: [] for name in programs}
    for _ in range(runs):
        for name, binary in programs.items():
            results[name].append(one_run(binary))
    for name, rows in results.items():
        print(f"{name} ({programs[name]}), {runs} runs, {len(TEXT)} keys typed 40 ms apart from 40 ms after the press:")
        for case in ("first, as the content appears", "first, settled", "later"):
            times = [r[case][0] for r in rows]
            lost = [r[case][1] for r in rows]
            print(f"  {case}: first key in the input {summary(times)}; keys lost {lost}")
    print(describe(own=[], since=before))


if __name__ == "__main__":
    main()
