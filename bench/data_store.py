#!/usr/bin/env python3
"""The data layer's figures through the real program: its page code over the real bridge and SQL plugin.

    scripts/with-xvfb.sh python3 bench/data_store.py [--memories N] [--conversations N] [--messages-per N]

Seeds the program's database (memories, conversations), then times in the dashboard page, with the
front end's own modules: keyword search over the memories (5 results), the conversation list, and
saving one 500-message conversation. Prints the median and spread of each (ms), the load average and
the goals; for the whole list also where its time goes (the answer as text, its parse, the rows made
summaries), for the page's query and for the list counted per row with named rows, as before.
"""

import argparse
import json
import random
import sqlite3
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from data_probe import install_probe, probe_call  # noqa: E402
from harness import HalvoraApp  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from conditions import conditions, describe  # noqa: E402

DB = "sqlite:Halvora.db"
WORDS = ("pricing budget contract renewal enterprise discount seat license onboarding demo pilot integration "
         "salesforce hubspot security compliance procurement legal timeline quarter decision champion "
         "competitor objection roadmap migration support training invoice annual monthly forecast pipeline "
         "revenue churn expansion upsell stakeholder director manager engineering finance approval deadline "
         "café délai livraison Zürich München straße").split()
FILLER = ("the they said that we need to for a with and of in on about next week their team was is "
          "asked wants prefers mentioned plans expects").split()


def sentence(rng: random.Random) -> str:
    words = [rng.choice(WORDS) if rng.random() < 0.35 else rng.choice(FILLER) for _ in range(rng.randint(8, 18))]
    return (" ".join(words)).capitalize()[:200]


def seed(db_file: Path, memories: int, conversations: int, per: int) -> None:
    rng = random.Random(7)
    now = int(time.time() * 1000)
    with sqlite3.connect(db_file, timeout=30) as c:
        c.executemany(
            "INSERT INTO memories (id, content, source_conversation_id, tags, importance, created_at) VALUES (?, ?, ?, ?, ?, ?)",
            ((f"mem_{i}", sentence(rng), f"conv_{i % max(conversations, 1)}", json.dumps(rng.sample(WORDS, 2)),
              rng.randint(1, 3), now - i * 1000) for i in range(memories)))
        c.executemany("INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, ?, ?)",
                      ((f"conv_{i}", f"Call {i}", now - i * 60000, now - i * 60000) for i in range(conversations)))
        c.executemany(
            "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)",
            ((f"msg_{i}_{k}", f"conv_{i}", "user" if k % 2 == 0 else "assistant", sentence(rng), now - i * 60000 + k)
             for i in range(conversations) for k in range(per)))


def load_average() -> str:
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--memories", type=int, default=100_000)
    ap.add_argument("--conversations", type=int, default=10_000)
    ap.add_argument("--messages-per", type=int, default=2)
    ap.add_argument("--runs", type=int, default=30)
    a = ap.parse_args()

    before = conditions()
    with HalvoraApp() as app:
        app.wait_for_window("dashboard")
        app.invoke("dashboard", "plugin:sql|load", {"db": DB})
        t0 = time.time()
        seed(app.app_data / "Halvora.db", a.memories, a.conversations, a.messages_per)
        print(f"seeded {a.memories} memories, {a.conversations} conversations x {a.messages_per} messages "
              f"in {time.time() - t0:.1f} s", flush=True)
        install_probe(app, "dashboard")

        def timed(name, fn, args, runs):
            r = probe_call(app, "dashboard", "timeCalls", fn, args, runs, timeout=600)
            if not r["ok"]:
                print(f"{name}: failed: {r['error']}")
                return None
            v = r["value"]
            t = v["times"]
            print(f"{name}: median {v['median']:.2f} ms (min {t[0]:.2f}, max {t[-1]:.2f}, {runs} runs, {v['size']} rows; "
                  f"load {load_average()})")
            return v["median"]

        query = probe_call(app, "dashboard", "buildMemoryQuery", "What did they say about the enterprise contract renewal?")["value"]
        search = timed(f"memory search {query!r} over {a.memories}", "searchMemories", [query, 5], a.runs)
        rare = timed("memory search for an accented word", "searchMemories",
                     [probe_call(app, "dashboard", "buildMemoryQuery", "délai Zürich")["value"], 5], a.runs)
        base = int(time.time() * 1000)
        conv = {"id": "conv_bench_save", "title": "Bench", "createdAt": base, "updatedAt": base,
                "messages": [{"id": f"msg_{base + i}_{'user' if i % 2 == 0 else 'assistant'}_b{i}",
                              "role": "user" if i % 2 == 0 else "assistant",
                              "content": "x" * 200, "timestamp": base + i} for i in range(500)]}
        save = timed("saving a 500-message conversation", "saveConversation", [conv], a.runs)
        # The list the pages show: the newest 50 first (painted at once), then every summary.
        first_page = timed("conversation list, first page (50 summaries)", "listConversationSummaries", [50], a.runs)
        listing = timed(f"conversation list, all {a.conversations + 1} summaries", "listConversationSummaries", [], a.runs)
        parts = probe_call(app, "dashboard", "timeSummaryParts", a.runs, timeout=600)
        if parts["ok"]:
            v = parts["value"]
            print(f"  where the time goes (medians, ms; an empty select {v['emptySelect']:.2f}):")
            for shape, label in (("arrays", "the page's query, rows as arrays"),
                                 ("namedCounted", "counted per row, named rows (before)")):
                p = v[shape]
                print(f"    {label}: answered as text {p['answer']:.2f} ({p['bytes']} bytes), "
                      f"parse {p['parse']:.2f}, rows to summaries {p['rows']:.2f}")
        else:
            print(f"  where the time goes: failed: {parts['error']}")
        print(json.dumps({"search_ms": search, "accented_search_ms": rare, "list_first_page_ms": first_page,
                          "list_ms": listing, "save_ms": save,
                          "goals_ms": {"search": 10, "list": 50, "save": 50}}))
        print(describe(own=app.app_pid, since=before))
    return 0


if __name__ == "__main__":
    sys.exit(main())
