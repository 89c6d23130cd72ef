#!/usr/bin/env python3
"""Whole-process figures of the program beside a minimal two-view WebKitGTK program
(bench/two_views, the floor), in the same run, runs interleaved:

- first paint: from the program's exec (its /proc start time) to the dashboard page's
  first contentful paint, and from the page's navigation start (the launch under
  WebDriver, the same for both programs, comes before it);
- on screen, read from the root window (bench/screen_frames.py): when the placeholder frame
  written before the scripts run showed (its sidebar), and when the route's own content
  showed ("No call sessions found" on the empty database); the minimal program's one line
  of text is both. Each is given against the floor's, from exec;
- idle memory of the process tree (program, network and web processes) once the dashboard
  has loaded and it has settled (the bar's page loads, hidden, once the dashboard's content is
  painted: its web process is counted here), and again
  once the bar has been shown and the tree has settled (its page has a web process of its
  own then): PSS, the distinct resident memory (private pages, USS) and
  RSS, with the number of other WebKit processes on the machine (they share library pages,
  so PSS and USS move with them; the anonymous memory, the heaps, does not), and the same
  per process;
- where the program's first paint goes: document served, scripts run (DOMContentLoaded),
  load, first contentful paint, for the dashboard and (once asked for) the overlay page.

Each run gets a fresh cache folder (XDG_CACHE_HOME, where Mesa keeps its shader cache):
the "cold" figures. "Warm" runs share one cache that a first, unreported run has filled.

- where the private memory lies, by kind of mapping (heaps and other anonymous memory,
  the executable's own pages, shared libraries, GPU buffers and shared memory, stacks),
  per process, so a gap over the floor can be put on what holds it.

Each figure is given against the floor and, with `--baseline BINARY` (another build of
the program, from bench/build_revision.sh), against that build too, run interleaved with
the others. The machine's load is printed before and after.

    scripts/with-xvfb.sh --wm python3 bench/startup_memory.py [runs] [--baseline BINARY]

HALVORA_BINARY and HALVORA_MINIMAL_BINARY choose the programs (default: this build's).
"""

import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import HalvoraApp, find_x_windows, wait_until  # noqa: E402

sys.path.insert(0, str(ROOT / "bench"))
from conditions import conditions, describe  # noqa: E402
from screen_frames import ScreenFrames  # noqa: E402
from show_bar import show_bar  # noqa: E402

MINIMAL = os.environ.get("HALVORA_MINIMAL_BINARY", str(ROOT / "build" / "bench" / "two_views" / "two_views_minimal"))

TIMING = """
const nav = performance.getEntriesByType('navigation')[0];
const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
return {origin: performance.timeOrigin, fcp: fcp ? fcp.startTime : null,
        served: nav ? nav.responseEnd : null, scripts: nav ? nav.domContentLoadedEventEnd : null,
        load: nav ? nav.loadEventEnd : null};
"""


def descendants(pid: int) -> list[int]:
    out = [pid]
    try:
        children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
    except OSError:
        return out
    for c in children:
        out += descendants(int(c))
    return out


def rollup(pid: int) -> dict[str, int]:
    fields = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                fields[parts[0][:-1]] = int(parts[1])
    except OSError:
        pass
    return fields


def process_memory(pid: int) -> dict[str, float]:
    r = rollup(pid)
    kib = {"pss": r.get("Pss", 0), "uss": r.get("Private_Clean", 0) + r.get("Private_Dirty", 0),
           "rss": r.get("Rss", 0), "anon": r.get("Anonymous", 0)}
    return {k: v / 1024.0 for k, v in kib.items()}


def tree_memory(pids: list[int]) -> dict[str, float]:
    total = {"pss": 0.0, "uss": 0.0, "rss": 0.0, "anon": 0.0}
    for p in pids:
        for k, v in process_memory(p).items():
            total[k] += v
    return total


def mapping_kind(path: str, exe: str) -> str:
    """What a mapping of /proc/PID/smaps holds, from its path."""
    if path in ("", "[heap]") or path.startswith("[anon"):
        return "anonymous"
    if path.startswith("[stack"):
        return "stack"
    if path == exe:
        return "executable"
    if path.startswith(("/dev/dri", "/dmabuf", "anon_inode:dmabuf", "/memfd:", "/dev/shm", "/SYSV", "anon_inode")):
        return "gpu/shared"
    if ".so" in os.path.basename(path):
        return "libraries"
    return "other files"


def private_by_kind(pid: int) -> dict[str, float]:
    """Private resident MiB (clean + dirty) of each kind of mapping of the process."""
    try:
        exe = os.readlink(f"/proc/{pid}/exe")
        lines = Path(f"/proc/{pid}/smaps").read_text().splitlines()
    except OSError:
        return {}
    out: dict[str, float] = {}
    kind = "anonymous"
    for line in lines:
        head = line.split(None, 5)
        if head and "-" in head[0] and not head[0].endswith(":"):
            kind = mapping_kind(head[5].strip() if len(head) > 5 else "", exe)
        elif head and head[0] in ("Private_Clean:", "Private_Dirty:"):
            out[kind] = out.get(kind, 0.0) + int(head[1]) / 1024.0
    return out


def process_kind(pid: int) -> str:
    try:
        exe = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return "gone"
    return {"WebKitWebProcess": "web", "WebKitNetworkProcess": "network"}.get(exe, "ui")


def per_process(pids: list[int]) -> dict[str, dict[str, float]]:
    out: dict[str, dict[str, float]] = {}
    for p in pids:
        kind = process_kind(p)
        for k, v in process_memory(p).items():
            out.setdefault(kind, {}).setdefault(k, 0.0)
            out[kind][k] += v
        for k, v in private_by_kind(p).items():
            out[kind].setdefault("private " + k, 0.0)
            out[kind]["private " + k] += v
    return out


def other_webkit_processes(ours: list[int]) -> int:
    count = 0
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) in ours:
            continue
        try:
            if os.path.basename(os.readlink(entry / "exe")).startswith("WebKit") and \
                    "WebDriver" not in os.path.basename(os.readlink(entry / "exe")):
                count += 1
        except OSError:
            continue
    return count


def start_epoch_ms(pid: int) -> float:
    """The process's exec time on the wall clock (10 ms resolution: clock ticks since boot)."""
    ticks = int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])
    boot = time.time() - float(Path("/proc/uptime").read_text().split()[0])
    return (boot + ticks / os.sysconf("SC_CLK_TCK")) * 1000.0


# The web process's heaps still shrink for some seconds after its pages have loaded (the
# script engine's collections after the load come about 10 s later here), so memory is read
# no sooner than this after the last page loaded.
IDLE_AFTER_LOAD_S = 12.0


def settled_memory(app: HalvoraApp, timeout: float = 40.0) -> dict[str, float]:
    """The tree's memory at rest: from IDLE_AFTER_LOAD_S on, once three readings 1 s apart
    agree on the anonymous memory within 0.5 MiB (PSS moves with other programs, not with ours)."""
    start = time.time()
    readings: list[dict[str, float]] = []
    while time.time() - start < timeout:
        time.sleep(1.0)
        readings.append(tree_memory(descendants(app.app_pid)))
        last = readings[-3:]
        if time.time() - start >= IDLE_AFTER_LOAD_S and len(last) == 3 and \
                max(r["anon"] for r in last) - min(r["anon"] for r in last) < 0.5:
            break
    return readings[-1]


def wait_for_paint(app: HalvoraApp, label: str, timeout: float = 30.0) -> dict:
    deadline = time.time() + timeout
    while time.time() < deadline:
        t = app.run_js(label, TIMING)
        if t["fcp"] is not None:
            return t
        time.sleep(0.1)
    raise TimeoutError(f"{label}: no first contentful paint")


DASHBOARD_TITLE = "Halvo AI - Dashboard"  # the minimal program's too
# Text that shows once the placeholder frame is up, and once the route has its data.
SCREEN_TEXTS = {"program": ("Call session", "No call sessions found"), "minimal": ("Dashboard", "Dashboard")}

TEXT_RECT = """
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  if (n.textContent.trim() !== arguments[0]) continue;
  const range = document.createRange();
  range.selectNodeContents(n);
  const b = range.getBoundingClientRect();
  if (b.width && b.height) return [Math.floor(b.left), Math.floor(b.top), Math.ceil(b.width), Math.ceil(b.height)];
}
return null;
"""


def dashboard_area() -> tuple[int, int, int, int] | None:
    windows = find_x_windows(DASHBOARD_TITLE)
    if not windows:
        return None
    g = windows[0].geometry()
    return (g["x"], g["y"], g["width"], g["height"])


def on_screen(app: HalvoraApp, frames: ScreenFrames, name: str, exec_ms: float) -> dict:
    """When the placeholder and the content first showed on screen, from exec (ms)."""
    placeholder_text, content_text = SCREEN_TEXTS[name]
    assert wait_until(lambda: app.run_js("dashboard", TEXT_RECT, content_text), timeout=30), f"{name}: no {content_text!r}"
    time.sleep(0.5)  # a few frames more, so the last recorded frame shows it
    frames.stop()
    area = dashboard_area()
    out = {}
    for key, text in (("placeholder", placeholder_text), ("content", content_text)):
        r = app.run_js("dashboard", TEXT_RECT, text)
        t = frames.first_showing(frames.last(), (area[0] + r[0], area[1] + r[1], r[2], r[3])) if r and area else None
        out[key] = None if t is None else t - exec_ms
    return out


def one_run(binary: str, cache: str, breakdown: bool, name: str = "program", area=None) -> dict:
    app = HalvoraApp(binary=binary, env={"XDG_CACHE_HOME": cache, "MESA_SHADER_CACHE_DIR": os.path.join(cache, "mesa")})
    frames = ScreenFrames(area) if area else None
    try:
        if frames:
            frames.__enter__()
        app.start()
        app.wait_for_window("dashboard", timeout=60)
        exec_ms = start_epoch_ms(app.app_pid)
        dash = wait_for_paint(app, "dashboard")
        result = {"paint": dash["origin"] + dash["fcp"] - exec_ms}
        if frames:
            result["screen"] = on_screen(app, frames, name, exec_ms)
        if not breakdown:
            wait_until(lambda: dashboard_area(), timeout=10)
            result["area"] = dashboard_area()
        if breakdown:
            result["dashboard"] = dash
            result["exec"] = exec_ms
        else:  # the run that fills the warm cache: both pages, no figures
            app.wait_for_window("main", timeout=30)
            return result
        # At rest, as after a start: the program's bar has not been shown, but its page has
        # loaded, hidden (the minimal program's blank one has).
        memory = settled_memory(app)
        result.update(memory)
        pids = descendants(app.app_pid)
        result["per"] = per_process(pids)
        result["processes"] = len(pids)
        result["others"] = other_webkit_processes(pids)
        if name == "minimal":
            app.wait_for_window("main", timeout=30)
            result["main"] = app.run_js("main", TIMING)
            return result
        # Then the bar shown, as the user first shows it (its page, in a web process of its
        # own, has loaded by now; an older build loads it here), and the tree settles again.
        show_bar(app)
        result["main"] = app.run_js("main", TIMING)
        shown = settled_memory(app)
        result["shown"] = {**shown, "processes": len(descendants(app.app_pid))}
        return result
    finally:
        if frames:
            frames.stop()
        app.stop()


def screen_median(runs: list[dict], key: str) -> float:
    values = [r["screen"][key] for r in runs if r.get("screen") and r["screen"][key] is not None]
    return statistics.median(values) if values else float("nan")


def summary(name: str, runs: list[dict]) -> str:
    med = lambda key: statistics.median(r[key] for r in runs)  # noqa: E731
    return (f"{name:9} first paint {med('paint'):5.0f} ms  PSS {med('pss'):5.0f} MiB  USS {med('uss'):5.0f} MiB  "
            f"RSS {med('rss'):5.0f} MiB  anonymous {med('anon'):4.0f} MiB  ({runs[-1]['processes']} processes; other WebKit processes on the "
            f"machine: {min(r['others'] for r in runs)}-{max(r['others'] for r in runs)}; each run PSS/USS: {each_run(runs)})")


def each_run(readings: list[dict]) -> str:
    return " ".join(f"{x['pss']:.0f}/{x['uss']:.0f}" for x in readings)


def shown_line(name: str, runs: list[dict]) -> str | None:
    """The tree's memory with the bar shown (the minimal program has no such step)."""
    shown = [r["shown"] for r in runs if "shown" in r]
    if not shown:
        return None
    med = lambda key: statistics.median(x[key] for x in shown)  # noqa: E731
    return (f"{name:9} with the bar shown: PSS {med('pss'):5.0f} MiB  USS {med('uss'):5.0f} MiB  RSS {med('rss'):5.0f} MiB  "
            f"anonymous {med('anon'):4.0f} MiB  ({shown[-1]['processes']} processes; each run PSS/USS: {each_run(shown)})")


def per_process_line(name: str, runs: list[dict]) -> str:
    kinds = [k for k in ("ui", "network", "web") if all(k in r["per"] for r in runs)]
    med = lambda kind, key: statistics.median(r["per"][kind][key] for r in runs)  # noqa: E731
    return f"{name:9} per process, PSS/USS/anonymous MiB: " + ", ".join(
        f"{kind} {med(kind, 'pss'):.0f}/{med(kind, 'uss'):.0f}/{med(kind, 'anon'):.0f}" for kind in kinds)


MAPPING_KINDS = ("anonymous", "executable", "libraries", "gpu/shared", "stack", "other files")


def mapping_lines(name: str, runs: list[dict]) -> list[str]:
    med = lambda kind, key: statistics.median(r["per"].get(kind, {}).get(key, 0.0) for r in runs)  # noqa: E731
    return [f"{name:9} private MiB by mapping, {kind}: " +
            ", ".join(f"{m} {med(kind, 'private ' + m):.1f}" for m in MAPPING_KINDS)
            for kind in ("ui", "network", "web") if all(kind in r["per"] for r in runs)]


def breakdown_lines(name: str, runs: list[dict]) -> list[str]:
    # A page loaded from a string (the minimal program's) has no navigation entry: "nan".
    def ms(fn):
        values = [v for v in (fn(r) for r in runs if "dashboard" in r) if v is not None]
        return statistics.median(values) if values else float("nan")

    def at(page, key):
        return None if page[key] is None else page["origin"] + page[key]
    d = lambda r, k: None if at(r["dashboard"], k) is None else at(r["dashboard"], k) - r["exec"]  # noqa: E731
    m = lambda r, k: None if at(r["main"], k) is None else at(r["main"], k) - r["exec"]  # noqa: E731
    return [
        f"{name}'s first paint, from exec (medians, ms; the launch under WebDriver comes first):",
        f"  dashboard: navigation starts {ms(lambda r: r['dashboard']['origin'] - r['exec']):.0f}, "
        f"document served {ms(lambda r: d(r, 'served')):.0f}, scripts run (DOMContentLoaded) "
        f"{ms(lambda r: d(r, 'scripts')):.0f}, load {ms(lambda r: d(r, 'load')):.0f}, "
        f"first contentful paint {ms(lambda r: d(r, 'fcp')):.0f} "
        f"({ms(lambda r: r['dashboard']['fcp']):.0f} after its navigation start)",
        f"  overlay:   navigation starts {ms(lambda r: r['main']['origin'] - r['exec']):.0f}, "
        f"scripts run {ms(lambda r: m(r, 'scripts')):.0f}, load {ms(lambda r: m(r, 'load')):.0f}",
    ]


def ratio_line(r: dict, name: str, against: str) -> str:
    """The program's figures over another's (`against`): first paint, PSS, USS, on screen."""
    med = lambda who, key: statistics.median(x[key] for x in r[who])  # noqa: E731
    parts = [f"first paint {med(name, 'paint') / med(against, 'paint'):.2f}x",
             f"PSS {med(name, 'pss') / med(against, 'pss'):.2f}x", f"USS {med(name, 'uss') / med(against, 'uss'):.2f}x",
             f"anonymous {med(name, 'anon') / med(against, 'anon'):.2f}x"]
    for key in ("placeholder", "content"):
        theirs = screen_median(r[against], "content" if against == "minimal" else key)
        parts.append(f"on screen {key} {screen_median(r[name], key) / theirs:.2f}x")
    return f"{name} / {against}: " + ", ".join(parts)


def main() -> None:
    args = sys.argv[1:]
    baseline = None
    if "--baseline" in args:
        i = args.index("--baseline")
        baseline = args[i + 1]
        del args[i:i + 2]
    runs = int(args[0]) if args else 5
    programs = {"program": os.environ.get("HALVORA_BINARY", str(ROOT / "build" / "halvora")), "minimal": MINIMAL}
    if baseline:
        programs["baseline"] = baseline
    caches = tempfile.mkdtemp(prefix="halvora-caches-")
    results = {mode: {name: [] for name in programs} for mode in ("cold", "warm")}
    warm = {name: os.path.join(caches, f"warm-{name}") for name in programs}
    before = conditions()
    print(describe(), flush=True)
    areas = {}
    for name, binary in programs.items():
        areas[name] = one_run(binary, warm[name], breakdown=False)["area"]  # fills the warm cache
    for i in range(runs):
        for name, binary in programs.items():
            screen = "minimal" if name == "minimal" else "program"
            results["cold"][name].append(one_run(binary, os.path.join(caches, f"cold-{name}-{i}"), True, screen, areas[name]))
            results["warm"][name].append(one_run(binary, warm[name], True, screen, areas[name]))
    print(f"runs: {runs} of each program ({', '.join(programs)}), cold and warm, interleaved")
    for mode in ("cold", "warm"):
        r = results[mode]
        print(f"{mode}:")
        for name in programs:
            print("  " + summary(name, r[name]))
        for name in programs:
            if line := shown_line(name, r[name]):
                print("  " + line)
        print("  " + ratio_line(r, "program", "minimal"))
        if baseline:
            print("  " + ratio_line(r, "baseline", "minimal"))
            print("  " + ratio_line(r, "program", "baseline"))
        floor = screen_median(r["minimal"], "content")
        for key, what in (("placeholder", "placeholder frame"), ("content", "route content")):
            mine = screen_median(r["program"], key)
            each = " ".join("-" if x["screen"][key] is None else f"{x['screen'][key]:.0f}" for x in r["program"])
            print(f"  on screen, from exec: program's {what} {mine:5.0f} ms, minimal's page {floor:5.0f} ms: "
                  f"{mine / floor:.2f}x the floor  (each run: {each})")
        for name in programs:
            print("  " + per_process_line(name, r[name]))
        for name in programs:
            for line in mapping_lines(name, r[name]):
                print("  " + line)
        for name in programs:
            for line in breakdown_lines(name, r[name]):
                print("  " + line)
    print(describe(since=before))


if __name__ == "__main__":
    main()
