#!/usr/bin/env python3
"""The frames of a streamed answer in the real overlay, against a baseline build of the program,
in one run with the two programs interleaved (run under Xvfb with a window manager).

Each program run asks two questions by real keys (xdotool): the page's first answer, which also
opens the answer panel for the first time (the window grows from 54 to 600 px and the panel is
laid out), and a later one. A loopback provider streams 300 pieces at 100 per second. For each
answer:

- stream: the frames that end while pieces arrive or wait to be shown (from the first piece sent
  to the last piece shown): longest, p99, how many over 50 ms (goal: none);
- opening: from the Enter press to the first frame drawn with the grown window and the panel on
  the page, and the longest frame from the press to the first piece sent;
- Enter to the first piece shown, which is what waiting for the panel may cost;
- where the long stream frames go: per frame, the page's main thread busy (a 5 ms timer's
  lateness) and the rest of the frame, the page idle while the web process's compositor paints
  and composites in software; the main thread's rendering update alone (animation-frame
  callbacks, style, layout, paint: from the frame's start to a message posted in it); and how
  many of them laid out a newly arrived table or code block.

--validate checks the split: the page is held busy 120 ms mid-stream, and the frame that held
it must show at least that, nearly all of it busy.

Runs alternate the order of the two programs (A B, B A, ...) on one warm shader cache that an
unreported run of each filled first (--cold: a fresh cache for every run, as on a machine's first
run). Page and script read the same wall clock. The machine's load is printed with every run.

One command for the baseline f7fe738 (builds it once under /tmp/halvora-revisions, see
bench/build_revision.sh):

    scripts/with-xvfb.sh --wm python3 bench/overlay/answer_panel.py --baseline-rev f7fe738 [--pairs 5] [--cold]

--baseline PATH takes a built program instead; HALVORA_BINARY chooses the measured one (default:
this build's).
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
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/e2e"))
from harness import default_binary, wait_until  # noqa: E402
from overlay_helpers import FakeService, Overlay, configure, provider_settings, start_app  # noqa: E402

sys.path.insert(0, str(ROOT / "bench"))
from conditions import conditions, describe  # noqa: E402

sys.path.insert(0, str(ROOT / "bench/overlay"))
from overlay_latency import SENT, QuietServer, StreamHandler, percentile, watch_paints  # noqa: E402

GOAL_MS = 50
TICK_MS = 5

WATCH = """
const W = window.__answer = {frames: [], ticks: [], paints: [], enter: 0, grown: 0, drawn: 0, on: true};
const origin = performance.timeOrigin;
if (!window.__answerHooked) {
  window.__answerHooked = true;
  document.addEventListener('keydown', (e) => { if (e.key === 'Enter' && !window.__answer.enter) window.__answer.enter = Date.now(); }, true);
  window.addEventListener('resize', () => { if (innerHeight >= 600 && !window.__answer.grown) window.__answer.grown = Date.now(); });
}
// Frames: start (wall ms), length, and the rendering update (to a message posted in the frame).
const channel = new MessageChannel();
let measuring = null, prev = null;
channel.port1.onmessage = () => { if (measuring) { measuring.update = performance.now() - measuring.t; measuring = null; } };
const panel = () => { const p = document.querySelector('[data-view=AnswerPanel]'); return !!p && p.getClientRects().length > 0; };
const loop = (t) => {
  if (prev) prev.length = t - prev.t;
  if (W.enter && !W.drawn && prev && prev.shown) W.drawn = origin + t;
  // Read only until the panel is drawn: a read forces a layout of its own.
  const f = {t, start: origin + t, length: null, update: null, shown: !!W.enter && !W.drawn && innerHeight >= 600 && panel()};
  W.frames.push(f);
  prev = measuring = f;
  channel.port2.postMessage(0);
  if (W.on) requestAnimationFrame(loop);
};
requestAnimationFrame(loop);
// The main thread's busy time: how late a 5 ms timer fires.
let last = performance.now();
W.timer = setInterval(() => { const now = performance.now(); if (now - last > %d) W.ticks.push([origin + last, origin + now]); last = now; if (!W.on) clearInterval(W.timer); }, %d);
""" % (TICK_MS + 1, TICK_MS) + watch_paints("W.paints")


def busy_in(ticks, start, end):
    """Main-thread time in [start, end] that held a 5 ms timer back."""
    total = 0.0
    for a, b in ticks:
        lo, hi = max(a + TICK_MS, start), min(b, end)
        if hi > lo:
            total += hi - lo
    return total


# --validate: a known stall of the page's main thread, 1.5 s after the Enter press (mid-stream).
BUSY_MS = 120
STALL = """
document.addEventListener('keydown', function stallOnEnter(e) {
  if (e.key !== 'Enter') return;
  document.removeEventListener('keydown', stallOnEnter, true);
  setTimeout(() => {
    const start = performance.now(), end = start + %d;
    while (performance.now() < end);
    window.__answer.stall = [performance.timeOrigin + start, performance.timeOrigin + end];
  }, 1500);
}, true);
""" % BUSY_MS


def rich(i):
    """The pieces that start a table or a code block (overlay_latency.piece_text)."""
    return i % 40 in (20, 30)


def draws_rich(paints, frame):
    """Whether `frame` laid out a newly arrived table or code block: its pieces are read in the next frame."""
    end = frame["start"] + frame["length"]
    before = max((p["max"] for p in paints if p["t"] < end - 2), default=-1)
    after = next((p["max"] for p in paints if p["t"] >= end - 2), before)
    return any(rich(i) for i in range(before + 1, after + 1))


def one_answer(bar, pieces, stall=False):
    bar.js(WATCH)
    if stall:
        bar.js(STALL)
    SENT.clear()
    bar.ask("Stream a long answer")
    assert wait_until(lambda: bar.js("const p = window.__answer.paints; return p.length && p.at(-1).max") == pieces - 1, timeout=60), \
        bar.js("return window.__answer.paints.at(-1)")
    bar.js("window.__answer.on = false")
    w = bar.js("return {frames: window.__answer.frames, ticks: window.__answer.ticks, paints: window.__answer.paints,"
               " enter: window.__answer.enter, grown: window.__answer.grown, drawn: window.__answer.drawn, stall: window.__answer.stall}")
    sent, shown_last = min(SENT.values()), w["paints"][-1]["t"]
    frames = [f for f in w["frames"] if f["length"] is not None]
    stream = [f for f in frames if sent < f["start"] + f["length"] <= shown_last + 1]
    opening = [f for f in frames if w["enter"] < f["start"] + f["length"] and f["start"] < sent]
    longest = max(stream, key=lambda f: f["length"])
    long_frames = [f for f in stream if f["length"] > GOAL_MS]
    lengths = [f["length"] for f in stream]
    stalled = None
    if w.get("stall"):
        f = next(f for f in frames if f["start"] + f["length"] >= w["stall"][1])
        stalled = {"length": f["length"], "busy": busy_in(w["ticks"], f["start"], f["start"] + f["length"])}
    return {
        "stalled": stalled,
        "longest": longest["length"],
        "over": len(long_frames),
        "p99": percentile(lengths, 99),
        "frames": len(stream),
        "longest_busy": busy_in(w["ticks"], longest["start"], longest["start"] + longest["length"]),
        "longest_update": longest["update"] or 0.0,
        "long_total": sum(f["length"] for f in long_frames),
        "long_busy": sum(busy_in(w["ticks"], f["start"], f["start"] + f["length"]) for f in long_frames),
        "long_rich": sum(draws_rich(w["paints"], f) for f in long_frames),
        "opening_longest": max((f["length"] for f in opening), default=0.0),
        "drawn": (w["drawn"] - w["enter"]) if w["drawn"] and w["enter"] else None,
        "first_shown": w["paints"][0]["t"] - w["enter"],
        "sent": sent - w["enter"],
    }


def one_run(binary, cache, base, pieces, stall=False):
    """One program run: the first answer of the page, then a later one."""
    before = conditions()
    os.makedirs(cache, exist_ok=True)  # Mesa keeps no shader cache in a folder whose parent is missing
    fake = FakeService()
    app = start_app(fake, {"XDG_CACHE_HOME": cache, "MESA_SHADER_CACHE_DIR": os.path.join(cache, "mesa")}, binary=binary)
    try:
        configure(app, {**provider_settings(base), "Halvora_api_enabled": "false"})
        bar = Overlay(app)
        bar.show()
        time.sleep(0.5)
        first = one_answer(bar, pieces, stall)
        clear = "document.querySelector('[aria-label=\"Clear conversation\"]')"
        assert wait_until(lambda: bar.js(f"return !!{clear}"), timeout=20)  # the stream has ended
        bar.js(f"{clear}.click()")
        assert wait_until(lambda: bar.js("return !document.querySelector('[data-answer]')"), timeout=10)
        time.sleep(0.5)
        later = one_answer(bar, pieces, stall)
        return {"first": first, "later": later, "load": before["load"][0], "load_end": conditions()["load"][0], "pid": app.app_pid}
    finally:
        app.stop()
        fake.stop()


def fmt(v, unit=" ms"):
    return "-" if v is None else f"{v:.0f}{unit}"


def median(runs, answer, key):
    values = [r[answer][key] for r in runs if r[answer][key] is not None]
    return statistics.median(values) if values else None


def report(names, results):
    lines = []
    for answer in ("first", "later"):
        lines.append(f"{answer} answer (medians over runs; each run in brackets):")
        rows = (("longest stream frame", "longest"), ("stream frames over 50 ms", "over"), ("p99 stream frame", "p99"),
                ("  longest frame: main thread busy", "longest_busy"), ("  longest frame: rendering update", "longest_update"),
                ("  frames over 50 ms: total", "long_total"), ("  frames over 50 ms: main thread busy", "long_busy"),
                ("  frames over 50 ms that lay out a new table or code block", "long_rich"),
                ("opening: Enter -> panel drawn", "drawn"), ("opening: longest frame before the first piece", "opening_longest"),
                ("Enter -> first piece sent", "sent"), ("Enter -> first piece shown", "first_shown"))
        for label, key in rows:
            unit = "" if key in ("over", "long_rich") else " ms"
            cells = []
            for name in names:
                each = " ".join(fmt(r[answer][key], "") for r in results[name])
                cells.append(f"{name} {fmt(median(results[name], answer, key), unit)} [{each}]")
            lines.append(f"  {label}: " + ";  ".join(cells))
        b, n = (median(results[x], answer, "longest") for x in names)
        lines.append(f"  longest stream frame, measured / baseline: {n / b:.2f}x ({n - b:+.0f} ms); goal <= {GOAL_MS} ms")
    return lines


def validate(binary, cache, base, pieces):
    one_run(binary, cache, base, pieces)  # fills the shader cache
    r = one_run(binary, cache, base, pieces, stall=True)
    print(f"validation: the page held busy {BUSY_MS} ms mid-stream (load {r['load']:.2f} -> {r['load_end']:.2f})")
    for answer in ("first", "later"):
        a = r[answer]
        print(f"  {answer} answer: the frame that held the stall {a['stalled']['length']:.0f} ms, its main thread busy "
              f"{a['stalled']['busy']:.0f} ms (expected: at least {BUSY_MS} ms, nearly all of it busy); "
              f"longest stream frame {a['longest']:.0f} ms ({a['longest_busy']:.0f} ms busy)")


def build_revision(rev):
    out = subprocess.run([str(ROOT / "bench/build_revision.sh"), rev], check=True, stdout=subprocess.PIPE, text=True)
    return out.stdout.strip().splitlines()[-1]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    group = ap.add_mutually_exclusive_group()
    group.add_argument("--baseline", help="the baseline program")
    group.add_argument("--baseline-rev", help="a revision to build as the baseline (bench/build_revision.sh)")
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--pieces", type=int, default=300)
    ap.add_argument("--cold", action="store_true", help="a fresh shader cache for every run")
    ap.add_argument("--validate", action="store_true",
                    help=f"one run of the measured program whose page is held busy {BUSY_MS} ms mid-stream: the longest frame and its busy time must show it")
    args = ap.parse_args()
    if not (args.validate or args.baseline or args.baseline_rev):
        ap.error("--baseline or --baseline-rev is required")
    StreamHandler.pieces = args.pieces
    server = QuietServer(("127.0.0.1", 0), StreamHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    caches = tempfile.mkdtemp(prefix="halvora-answer-caches-")
    warm = os.path.join(caches, "warm")
    try:
        if args.validate:
            return validate(default_binary(), warm, base, args.pieces)
        programs = {"baseline": args.baseline or build_revision(args.baseline_rev), "measured": default_binary()}
        for name, path in programs.items():
            print(f"{name}: {path}")
        before = conditions()
        results = {name: [] for name in programs}
        if not args.cold:
            for binary in programs.values():
                one_run(binary, warm, base, args.pieces)  # fills the shader cache
        for i in range(args.pairs):
            order = list(programs) if i % 2 == 0 else list(programs)[::-1]
            for name in order:
                cache = os.path.join(caches, f"cold-{name}-{i}") if args.cold else warm
                r = one_run(programs[name], cache, base, args.pieces)
                results[name].append(r)
                print(f"pair {i + 1} {name}: load {r['load']:.2f} -> {r['load_end']:.2f}; first answer longest frame "
                      f"{r['first']['longest']:.0f} ms ({r['first']['over']} over 50), later {r['later']['longest']:.0f} ms", flush=True)
    finally:
        server.shutdown()
        shutil.rmtree(caches, ignore_errors=True)
    print(f"{args.pairs} interleaved pairs, {'cold' if args.cold else 'warm'} shader cache, {args.pieces} pieces at 100/s")
    for line in report(list(programs), results):
        print(line)
    loads = [r["load"] for rs in results.values() for r in rs]
    print(f"load average at the runs' starts: min {min(loads):.2f}, median {statistics.median(loads):.2f}, max {max(loads):.2f}")
    print(describe(since=before))


if __name__ == "__main__":
    main()
