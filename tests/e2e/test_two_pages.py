"""The bar's page and the dashboard's page, each in a web process of its own, in the real program.

A long task in one page holds nothing in the other: the busy page's loop ends only on a flag that
the other page's answer sets (a loopback server holds it, read by the loop with synchronous
requests), so the loop ends by the flag only if the other page answered while it ran. What the two
pages share still crosses between the processes: local storage and its `storage` events, the
origin's locks (the old history's move waits for the other page's hold) and the bridge (an event
sent by one page reaches the other). At the end, both pages are asked for their quit work at once:
each one's work waits on its own thread until the other has been asked.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_two_pages.py
"""

import http.server
import json
import os
import signal
import sqlite3
import threading
import unittest

from harness import HalvoraApp, load_factor, wait_until, web_processes
from overlay_helpers import Overlay

PAGES = ("dashboard", "main")


def other(label):
    return "main" if label == "dashboard" else "dashboard"


class Flags:
    """A loopback server of named flags: GET /set/NAME sets one, GET /NAME answers "set" or "unset"."""

    def __init__(self):
        flags = self.flags = set()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                name = self.path.strip("/")
                if name.startswith("set/"):
                    flags.add(name[4:])
                body = b"set" if name.removeprefix("set/") in flags else b"unset"
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# A loop on the page's thread, started once the script that sets it up has answered (its answer
# would otherwise wait behind the loop): it tells the server it runs, then polls the flag with
# synchronous requests until it is set or the deadline passes, and keeps how it ended.
BUSY = """
const [base, flag, ms] = arguments;
window.__busy = 'waiting';
setTimeout(() => {
  const get = (path) => { const r = new XMLHttpRequest(); r.open('GET', base + path, false); r.send(); return r.responseText; };
  window.__busy = 'running';
  get('/set/running-' + flag);
  const end = Date.now() + ms;
  let by = 'deadline';
  while (Date.now() < end) {
    if (get('/' + flag) === 'set') { by = 'flag'; break; }
  }
  window.__busy = by;
}, 2000);
return true;
"""
# The other page's answer: it sets the flag itself.
ANSWER = """
const r = new XMLHttpRequest();
r.open('GET', arguments[0], false);
r.send();
done(r.responseText);
"""


class TwoPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.flags = Flags()
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        Overlay(cls.app).show()
        cls.app.wait_for_window("main", start=False)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.flags.stop()

    def test_each_page_has_a_web_process_of_its_own(self):
        self.assertEqual(len(web_processes(self.app.app_pid)), 2)

    def test_a_long_task_in_one_page_does_not_hold_a_script_in_the_other(self):
        app = self.app
        # Long enough that an answer held behind the loop cannot come before its deadline.
        deadline_ms = int(20000 * load_factor())
        for busy in PAGES:
            with self.subTest(busy=busy):
                flag = f"answered-while-{busy}-was-busy"
                self.assertTrue(app.run_js(busy, BUSY, self.flags.base, flag, deadline_ms))
                app.switch(other(busy))  # before the loop starts: a switch waits behind it where the pages share a process
                self.assertTrue(wait_until(lambda: f"running-{flag}" in self.flags.flags))
                # Waited for past the loop's deadline: an answer held behind the loop comes late, not never.
                self.assertEqual(app.run_js_async(other(busy), ANSWER, f"{self.flags.base}/set/{flag}",
                                                  timeout=deadline_ms / 1000 + 30), "set")
                ended = wait_until(lambda: app.run_js(busy, "return window.__busy") in ("flag", "deadline"),
                                   timeout=deadline_ms / 1000 + 30)
                self.assertTrue(ended)
                self.assertEqual(app.run_js(busy, "return window.__busy"), "flag",
                                 f"{other(busy)} answered only after {busy}'s loop had ended")

    def test_local_storage_and_its_events_cross_between_the_pages(self):
        app = self.app
        for writer in PAGES:
            with self.subTest(writer=writer):
                reader = other(writer)
                key, value = f"e2e-from-{writer}", f"written by {writer}"
                app.run_js(reader, "window.__seen = []; addEventListener('storage', (e) => window.__seen.push([e.key, e.newValue]))")
                app.run_js(writer, "localStorage.setItem(arguments[0], arguments[1])", key, value)
                self.assertTrue(wait_until(lambda: app.run_js(reader, "return localStorage.getItem(arguments[0])", key) == value))
                self.assertTrue(wait_until(lambda: [key, value] in app.run_js(reader, "return window.__seen")))
                # The writer's own page hears no event of its own write.
                self.assertEqual(app.run_js(writer, "return localStorage.getItem(arguments[0])", key), value)

    def test_the_bridge_carries_an_event_from_one_page_to_the_other(self):
        app = self.app
        for sender in PAGES:
            with self.subTest(sender=sender):
                receiver, event = other(sender), f"e2e://from-{sender}"
                app.listen(receiver, event)
                app.invoke(sender, "plugin:event|emit_to", {"target": receiver, "event": event, "payload": {"from": sender}})
                self.assertEqual(app.wait_for_events(receiver, event), [{"from": sender}])

    def test_a_lock_held_by_one_page_keeps_the_other_waiting(self):
        app = self.app
        for holder in PAGES:
            with self.subTest(holder=holder):
                waiter, name = other(holder), f"e2e-lock-held-by-{holder}"
                app.run_js(holder, """
                    navigator.locks.request(arguments[0], () => new Promise((r) => { window.__release = r; }));
                """, name)
                self.assertTrue(wait_until(lambda: app.run_js(holder, "return typeof window.__release") == "function"))
                taken = app.run_js_async(waiter, "navigator.locks.request(arguments[0], {ifAvailable: true}, (l) => l !== null).then(done)", name)
                self.assertFalse(taken, f"{waiter} took the lock {holder} holds")
                app.run_js(waiter, """
                    window.__granted = false;
                    navigator.locks.request(arguments[0], () => { window.__granted = true; });
                """, name)
                held_and_waiting = ("const name = arguments[0]; navigator.locks.query().then((s) => done("
                                    "[s.held.filter((l) => l.name === name).length, s.pending.filter((l) => l.name === name).length]))")
                self.assertTrue(wait_until(lambda: app.run_js_async(waiter, held_and_waiting, name) == [1, 1]))
                self.assertFalse(app.run_js(waiter, "return window.__granted"))
                app.run_js(holder, "window.__release()")
                self.assertTrue(wait_until(lambda: app.run_js(waiter, "return window.__granted")))


# A page's quit work: it tells the server it has been asked, then waits on its own thread until the
# other page has been asked too, and says so. Asked one after the other, the first page would wait
# for a page that is asked only once its own turn is over.
QUIT_WORK = """
const [base, me, them] = arguments;
const get = (path) => { const r = new XMLHttpRequest(); r.open('GET', base + path, false); r.send(); return r.responseText; };
window.__HALVORA__.beforeExit(() => {
  get('/set/asked-' + me);
  const end = Date.now() + 30000;
  while (Date.now() < end) {
    if (get('/asked-' + them) === 'set') { get('/set/' + me + '-worked-beside-' + them); return; }
  }
});
return true;
"""


class QuitAsksBothPagesAtOnce(unittest.TestCase):
    def setUp(self):
        self.flags = Flags()
        self.app = HalvoraApp()
        self.app.start()
        self.app.wait_for_window("dashboard")
        self.app.wait_for_window("main")

    def tearDown(self):
        self.app.stop()
        self.flags.stop()

    def test_each_pages_quit_work_runs_while_the_others_does(self):
        app = self.app
        for me in PAGES:
            self.assertTrue(app.run_js(me, QUIT_WORK, self.flags.base, me, other(me)))
        os.kill(app.app_pid, signal.SIGTERM)
        self.assertIsNotNone(app.app_exit_code(timeout=30))
        self.assertEqual(sorted(f for f in self.flags.flags if "-worked-beside-" in f),
                         ["dashboard-worked-beside-main", "main-worked-beside-dashboard"], sorted(self.flags.flags))


MOVE_LOCK = "halvora-legacy-history-move"
OLD_HISTORY = [{"id": f"legacy{i}", "title": f"Old call {i}", "createdAt": 1, "updatedAt": 2,
                "messages": [{"id": f"legacy-m{i}", "role": "user", "content": "hello", "timestamp": 5}]}
               for i in range(3)]


class OldHistoryMoveBetweenThePages(unittest.TestCase):
    """The bar's page, started while the dashboard's page holds the move's lock, moves the old
    history only once the dashboard lets go of it."""

    def setUp(self):
        self.app = HalvoraApp()
        self.app.start()
        self.app.wait_for_window("dashboard")

    def tearDown(self):
        self.app.stop()

    def moved(self):
        with sqlite3.connect(self.app.app_data / "Halvora.db", timeout=30) as c:
            return sorted(r[0] for r in c.execute("SELECT id FROM conversations WHERE id LIKE 'legacy%'"))

    def test_the_bars_move_waits_for_the_dashboards_hold(self):
        app = self.app
        # The dashboard's own move (at its start, with no old history) has ended and marked it done.
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return localStorage.getItem('chat_history_migrated_to_sqlite')") == "true"))
        app.run_js("dashboard", """
            const [lock, history] = arguments;
            navigator.locks.request(lock, () => new Promise((r) => { window.__release = r; }));
            localStorage.setItem('chat_history', history);
            localStorage.removeItem('chat_history_migrated_to_sqlite');
        """, MOVE_LOCK, json.dumps(OLD_HISTORY))
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return typeof window.__release") == "function"))
        app.wait_for_window("main")  # the bar's page starts and asks for the move
        waiting = "return navigator.locks.query().then((s) => s.pending.map((l) => l.name)).then(done)"
        self.assertTrue(wait_until(lambda: MOVE_LOCK in app.run_js_async("main", waiting)))
        self.assertEqual(self.moved(), [], "the bar moved the history while the dashboard held the lock")
        app.run_js("dashboard", "window.__release()")
        self.assertTrue(wait_until(lambda: self.moved() == ["legacy0", "legacy1", "legacy2"]))
        self.assertTrue(wait_until(lambda: app.run_js("main", "return localStorage.getItem('chat_history')") is None))
        self.assertEqual(app.run_js("main", "return localStorage.getItem('chat_history_migrated_to_sqlite')"), "true")


if __name__ == "__main__":
    unittest.main()
