#!/usr/bin/env python3
"""Render times of the call pages in the real program, on a database holding many calls.

    scripts/with-xvfb.sh python3 bench/call_pages.py [--calls N] [--messages-per N] [--transcript N] [--runs N]

Seeds the program's database (N calls of a few messages each, one call with a long transcript and
one with a stored scorecard), then times in the dashboard, from the route change to the page painted with its
first rows and to the page complete: the calls list, the long transcript, and the
scorecard (transcript page, "View Analytics", the panel with its chart). Prints median and spread (ms).
"""

import argparse
import json
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from call_pages_helpers import GO, seed_calls  # noqa: E402
from harness import HalvoraApp, wait_until  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from conditions import conditions, describe  # noqa: E402

GOAL_MS = 200

# Route change, then every frame: is `firstSel` there (after clicking `clickSel` once `triggerText`
# shows), and later `fullSel` `count` times? Each time noted after two more frames: painted. (The
# page's policy allows no script from text, so the checks are selectors.)
MEASURE = """
const [route, firstSel, fullSel, count, triggerText, clickSel] = arguments;
// Away to a page with little of its own work, and quiet again, before each run.
history.pushState({}, '', '/screenshot'); dispatchEvent(new PopStateEvent('popstate'));
setTimeout(() => {
  let fired = false, first = null;
  const t0 = performance.now();
  history.pushState({}, '', route); dispatchEvent(new PopStateEvent('popstate'));
  const deadline = t0 + 20000;
  const painted = (f) => requestAnimationFrame(() => requestAnimationFrame(() => f(performance.now() - t0)));
  const step = () => {
    if (triggerText && !fired && document.body.innerText.includes(triggerText)) { fired = true; document.querySelector(clickSel).click(); }
    if (first === null && document.querySelector(firstSel)) { first = -1; painted((ms) => { first = ms; }); }
    if (document.querySelectorAll(fullSel).length >= count) {
      painted((ms) => { const end = () => first >= 0 ? done({first, full: ms}) : requestAnimationFrame(end); end(); });
      return;
    }
    if (performance.now() > deadline) { done({error: 'timed out'}); return; }
    requestAnimationFrame(step);
  };
  step();
}, 1000);
"""

SENTENCES = ["We looked at the pricing page last week and have questions about seats.",
             "The **Enterprise** plan includes SSO, audit logs and a named success manager.",
             "Our procurement team needs a security review before the end of the quarter.",
             "I can send the SOC 2 report and set up a pilot with three teams."]


def scorecard_row(conversation_id: str, now: int) -> tuple:
    return ("b9b2e3c0-0000-4000-8000-000000000001", conversation_id, 0, now, 2, 3, 1, 2, 0,
            json.dumps(["price_too_high", "timing"]), json.dumps(["Rival"]), json.dumps(["asked_for_pilot"]),
            72, "evaluation", "follow_up", "Dana", "Acme", json.dumps(["manual reports", "slow onboarding"]),
            json.dumps(["send proposal"]), 1, "Q1", "2026-12-20", 0.6, 0.4,
            "Good discovery. Ask for the next step sooner.", now, now)


def seed(db: Path, calls: int, per: int, transcript: int) -> None:
    now = int(time.time() * 1000)
    rows = []
    for i in range(calls):
        t = now - i * 3_600_000
        n = transcript if i == 0 else per
        rows.append({"id": f"call_{i}", "title": f"Call {i} with Acme",
                     "messages": [("user" if k % 2 == 0 else "assistant", SENTENCES[k % len(SENTENCES)] + ("" if k % 7 else " [FROM:SELLER]"), t - (n - k) * 1000)
                                  for k in range(n)]})
    seed_calls(db, rows)
    import sqlite3
    with sqlite3.connect(db) as c:
        c.execute(f"INSERT INTO call_analytics VALUES ({', '.join('?' * 27)})", scorecard_row("call_1", now))


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--calls", type=int, default=1000)
    ap.add_argument("--messages-per", type=int, default=10)
    ap.add_argument("--transcript", type=int, default=500)
    ap.add_argument("--runs", type=int, default=15)
    a = ap.parse_args()
    before = conditions()
    app = HalvoraApp()
    app.start()
    try:
        app.wait_for_window("dashboard", timeout=30)
        db = app.app_data / "Halvora.db"
        assert wait_until(lambda: db.exists(), timeout=15)
        seed(db, a.calls, a.messages_per, a.transcript)
        cases = [
            ("calls list", "/chats", "[data-testid=call-card]", "[data-testid=call-card]", a.calls, None, None),
            (f"transcript of {a.transcript} lines", "/calls/view/call_0", "[data-testid=transcript-entry]",
             "[data-testid=transcript][data-complete=true]", 1, None, None),
            ("scorecard", "/calls/view/call_1", "[data-testid=deal-score-ring] svg path", "[data-testid=deal-score-ring] svg path", 1,
             "Deal score: 72/100", "[data-testid=analytics-button]"),
        ]
        print(f"{a.calls} calls of {a.messages_per} messages; medians of {a.runs} runs after one warm-up (goal {GOAL_MS} ms)")
        for name, route, first_sel, full_sel, count, trigger, click in cases:
            first, full = [], []
            for i in range(a.runs + 1):
                r = app.run_js_async("dashboard", MEASURE, route, first_sel, full_sel, count, trigger, click, timeout=60)
                if "error" in r:
                    raise SystemExit(f"{name}: {r['error']}")
                if i:
                    first.append(r["first"])
                    full.append(r["full"])
            print(f"{name:26} painted: median {statistics.median(first):6.1f} ms (min {min(first):6.1f}, max {max(first):6.1f})"
                  f"   complete: median {statistics.median(full):6.1f} ms (min {min(full):6.1f}, max {max(full):6.1f})", flush=True)
        print(describe(own=app.app_pid, since=before))
    finally:
        app.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
