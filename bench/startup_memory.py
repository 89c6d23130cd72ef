#!/usr/bin/env python3
"""Whole-process figures: start-up time to the dashboard's first paint, and the idle
memory (PSS) of the process tree, web processes included.

    scripts/with-xvfb.sh --wm python3 bench/startup_memory.py [runs]

Start-up is measured from the WebDriver new-session request (which launches the
program) to the second animation frame of the dashboard page. PSS is summed over the
program and all its descendants from /proc/PID/smaps_rollup after 3 s of idling.
"""

import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import HalvoraApp  # noqa: E402


def descendants(pid: int) -> list[int]:
    out = [pid]
    try:
        children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
    except OSError:
        return out
    for c in children:
        out += descendants(int(c))
    return out


def pss_kib(pid: int) -> int:
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_run() -> tuple[float, float, int]:
    app = HalvoraApp()
    t0 = time.monotonic()
    app.start()
    app.wait_for_window("dashboard", timeout=30)
    app.run_js_async("dashboard", "requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
    startup = time.monotonic() - t0
    time.sleep(3)
    pids = descendants(app.app_pid) if app.app_pid else []
    total = sum(pss_kib(p) for p in pids)
    app.stop()
    return startup, total / 1024.0, len(pids)


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    results = [one_run() for _ in range(runs)]
    starts = [r[0] for r in results]
    pss = [r[1] for r in results]
    print(f"runs: {runs}, processes in the tree: {results[-1][2]}")
    print(f"start-up to dashboard first paint: median {statistics.median(starts) * 1000:.0f} ms "
          f"(min {min(starts) * 1000:.0f}, max {max(starts) * 1000:.0f})")
    print(f"idle PSS of the process tree: median {statistics.median(pss):.0f} MiB "
          f"(min {min(pss):.0f}, max {max(pss):.0f})")


if __name__ == "__main__":
    main()
