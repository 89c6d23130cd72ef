"""A page that asks for answers back to back, one loop per answer size, through each road an answer
takes (a SQL select, the HTTP plugin against a loopback server, a screenshot as base64), with a
busy loop on every core, for a bounded time: the program and its web processes are running at the
end, every answer was whole, and each loop got answers. When the program dies the test says when,
after how many answers, of which signal and where (the kernel log), and names its core.

HALVORA_ANSWER_LOAD_SECONDS sets how long each road is asked (default 40)."""

import os
import sys
import time
import unittest
import urllib.request

from harness import HalvoraApp, wait_until
from busy_cores import BusyCores
from test_plugins import LoopbackHttp

SECONDS = float(os.environ.get("HALVORA_ANSWER_LOAD_SECONDS", "40"))
SIZES = [5, 1_000, 20_000, 300_000]

# Starts one loop per row in the page; each asks again as soon as its answer is in and checks that
# the answer is whole. A failed answer is noted and the loop goes on; the loops stop when told to
# (window.__answerLoad.stop).
START_LOOPS = """
const [rows, url] = arguments;
const H = window.__HALVORA__;
const db = 'sqlite:Halvora.db';
const load = window.__answerLoad = {rows: rows.map(([road, size]) => ({road, size, done: 0})), stop: false,
                                    running: rows.length, problems: []};
const decodedLength = (b64) => b64.length / 4 * 3 - (b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0);
const ask = {
  sql: async (size) => {
    const rows = await H.invoke('plugin:sql|select', {db, query: "SELECT printf('%0' || ? || 'd', ?) AS v", values: [size, 7]});
    return rows.length === 1 && rows[0].v.length === size && rows[0].v.endsWith('7');
  },
  http: async (size) => {
    const rid = await H.invoke('plugin:http|fetch', {clientConfig: {method: 'GET', url: url + '/bytes/' + size, headers: [], data: null}});
    const head = await H.invoke('plugin:http|fetch_send', {rid});
    let got = 0;
    for (;;) {
      const piece = await H.invoke('plugin:http|fetch_read_body', {rid: head.rid});
      got += decodedLength(piece.data);
      if (piece.done) return head.status === 200 && got === size;
    }
  },
  screenshot: async () => atob((await H.invoke('capture_to_base64')).slice(0, 12)).startsWith('\\x89PNG\\r\\n\\x1a\\n'),
};
const problem = (row, text) => { if (load.problems.length < 20) load.problems.push(`${row.road} ${row.size}: ${text}`); };
const loop = async (row) => {
  await H.invoke('plugin:sql|load', {db}).catch(() => {});
  while (!load.stop) {
    try {
      if (!(await ask[row.road](row.size))) problem(row, 'an answer not whole');
    } catch (e) {
      problem(row, e && e.message !== undefined ? e.message : String(e));
    }
    row.done++;
  }
  load.running--;
};
load.rows.forEach(loop);
// The tally goes past the program (the page's own fetch), so it is known up to a crash.
const total = () => load.rows.reduce((n, r) => n + r.done, 0);
const tally = setInterval(() => {
  fetch(url + '/count/' + total(), {mode: 'no-cors'}).catch(() => {});
  if (!load.running) clearInterval(tally);
}, 250);
"""
READ = "const l = window.__answerLoad; return l ? {done: l.rows.map((r) => r.done), running: l.running, problems: l.problems} : null"


class AnswersBackToBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.http = LoopbackHttp().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.http.__exit__(None, None, None)

    def setUp(self):
        # A program of its own per road: a crash ends one road's case, not the others'.
        self.app = HalvoraApp()
        self.app.start()
        self.addCleanup(self.app.stop)
        self.app.wait_for_window("dashboard")
        self.app.wait_for_window("main")

    def ask_back_to_back(self, rows):
        watch = self.app.watch
        busy = BusyCores()
        self.addCleanup(busy.stop)
        urllib.request.urlopen(self.http.url("/count/0"), timeout=10).close()
        self.app.run_js("dashboard", START_LOOPS, rows, self.http.url(""))
        began = time.monotonic()

        def died(where):
            # A program that is writing its core still shows as running for a while (and its web
            # processes may end first).
            wait_until(lambda: not watch.program_running(), timeout=10)
            return (f"{where} {time.monotonic() - began:.1f} s into {SECONDS:.0f} s of answers, about "
                    f"{self.tally()} answers done: {watch.note()}")

        while time.monotonic() - began < SECONDS:
            time.sleep(0.25)
            if not watch.alive():
                self.fail(died("died"))

        busy.stop()
        asked = time.monotonic() - began
        try:
            self.app.run_js("dashboard", "window.__answerLoad.stop = true")
            settled = wait_until(lambda: watch.alive() and self.app.run_js("dashboard", READ)["running"] == 0, timeout=60)
        except Exception as e:  # a session lost with the program or its page
            self.fail(died(f"the page stopped answering ({str(e)[:200]})"))
        if not watch.alive():
            self.fail(died("died while the loops ended"))
        last = self.app.run_js("dashboard", READ)
        self.assertIsNotNone(last, "the page was replaced: its web process ended?")
        self.assertTrue(settled, last)
        figures = ", ".join(f"{road} {size}: {n}" for (road, size), n in zip(rows, last["done"]))
        print(f"\n{sum(last['done'])} answers in {asked:.0f} s, {time.monotonic() - began - asked:.0f} s more to end"
              f" ({figures})", file=sys.stderr)
        self.assertEqual(last["problems"], [])
        self.assertTrue(all(last["done"]), figures)

    def tally(self):
        with urllib.request.urlopen(self.http.url("/count"), timeout=10) as r:
            return int(r.read())

    def test_sql_selects(self):
        self.ask_back_to_back([["sql", n] for n in SIZES])

    def test_http_plugin_bodies(self):
        self.ask_back_to_back([["http", n] for n in SIZES])

    def test_screenshots_as_base64(self):
        self.ask_back_to_back([["screenshot", 0]])


if __name__ == "__main__":
    unittest.main()
