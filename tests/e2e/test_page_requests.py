"""A page's requests go with the page: when the dashboard's web process is killed, or a reload
replaces its page, the requests it was waiting on are stopped, so the server sees their
connections close at once instead of answering a page that is gone; the page that comes back
makes requests of its own."""

import json
import os
import signal
import subprocess
import sys
import time
import unittest
import urllib.request

from harness import WebDriverError, process_start, wait_until, web_processes
from overlay_helpers import DASHBOARD_TITLE, ROOT, FakeService, conversations, provider_settings, sh, start_app

REQUESTS = 15

# Starts `count` requests through the HTTP plugin, waiting on none of them.
START = """
const [base, count] = arguments;
const invoke = window.__HALVORA__.invoke;
for (let i = 0; i < count; i++) {
  invoke('plugin:http|fetch', {clientConfig: {method: 'GET', url: `${base}/silent`, headers: []}})
    .then((rid) => invoke('plugin:http|fetch_send', {rid}))
    .catch(() => {});
}
"""

# One whole request; answers its status and body.
FETCH = """
const [url] = arguments;
const invoke = window.__HALVORA__.invoke;
(async () => {
  const rid = await invoke('plugin:http|fetch', {clientConfig: {method: 'GET', url, headers: []}});
  const head = await invoke('plugin:http|fetch_send', {rid});
  let body = '';
  for (;;) {
    const piece = await invoke('plugin:http|fetch_read_body', {rid: head.rid});
    body += atob(piece.data);
    if (piece.done) break;
  }
  return {status: head.status, body};
})().then(done, (e) => done({error: String(e && e.message)}));
"""


# The centre of the button of that text, in the page.
CENTRE = """
const [text] = arguments;
const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === text);
if (!b) return null;
const r = b.getBoundingClientRect();
return [r.x + r.width / 2, r.y + r.height / 2];
"""


class LoopbackServer:
    """The HTTP plugin's loopback server (tests/fixtures/http_server.py): /silent answers nothing
    and notes when its client closes the connection; /status/404 answers at once."""

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, str(ROOT / "tests/fixtures/http_server.py")],
                                     stdout=subprocess.PIPE, text=True)
        self.base = f"http://127.0.0.1:{int(self.proc.stdout.readline())}"

    def noted(self, entry):
        with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(f"{self.base}/log", timeout=10) as r:
            return sum(e == entry for e in json.load(r))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


class PageRequests(unittest.TestCase):
    """In order: the reload first, as WebDriver ends its session when a page's process dies."""

    @classmethod
    def setUpClass(cls):
        cls.server = LoopbackServer()
        cls.fake = FakeService()
        cls.app = start_app(cls.fake)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.fake.stop()
        cls.server.stop()

    def js(self, script, *args):
        return self.app.run_js("dashboard", script, *args)

    def start_requests(self):
        waiting = self.server.noted("silent-waiting") + REQUESTS
        self.js(START, self.server.base, REQUESTS)
        self.assertTrue(wait_until(lambda: self.server.noted("silent-waiting") == waiting, timeout=30))
        return self.server.noted("silent-closed") + REQUESTS

    def assert_closed_soon(self, closed):
        # Soon: the server would keep them 30 s.
        self.assertTrue(wait_until(lambda: self.server.noted("silent-closed") == closed, timeout=10),
                        f"{self.server.noted('silent-closed')} closed, {closed} expected")

    def test_1_reload_takes_the_old_pages_requests_with_it(self):
        closed = self.start_requests()
        self.js("window.__leaving = true; setTimeout(() => location.reload(), 0)")
        self.assert_closed_soon(closed)

        def fetched():
            try:
                return None if self.js("return window.__leaving") else self.app.run_js_async("dashboard", FETCH, f"{self.server.base}/status/404")
            except WebDriverError:
                return None  # the page is being replaced
        self.assertTrue(wait_until(fetched, timeout=30))
        self.assertEqual(fetched(), {"status": 404, "body": "not here"})

    def test_2_killed_web_process_takes_its_requests_with_it(self):
        app = self.app
        # A page whose button asks the provider: the page that comes back (at the window's first
        # route) is driven by real clicks, to that page through the sidebar and on the button.
        self.js("for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);"
                "window.__leaving = true; setTimeout(() => location.assign('/ai-employee'), 0)",
                {**provider_settings(self.fake.base), "Halvora_api_enabled": "false"})
        self.assertTrue(wait_until(lambda: not self.js("return window.__leaving") and self.js(CENTRE, "Try Now"), timeout=30))
        g = app.x_window(DASHBOARD_TITLE).geometry()
        on_screen = lambda text: [int(g["x"] + self.js(CENTRE, text)[0]), int(g["y"] + self.js(CENTRE, text)[1])]
        sidebar, try_now = on_screen("Sales Companion"), on_screen("Try Now")
        closed = self.start_requests()
        before = web_processes(app.app_pid)
        # The dashboard's page started first; the bar's came once its content was painted.
        dashboard = min(before, key=process_start)
        os.kill(dashboard, signal.SIGKILL)
        self.assert_closed_soon(closed)
        # WebDriver has ended its session: the page that comes back is used as the user would.
        self.assertTrue(wait_until(lambda: dashboard not in web_processes(app.app_pid)
                                   and len(web_processes(app.app_pid)) == len(before), timeout=30))
        self.fake.script_chat(["Back again."])
        for _ in range(20):
            for point in (sidebar, try_now):
                sh("mousemove", *point)
                time.sleep(0.2)
                sh("click", 1)
                time.sleep(0.5)
            if wait_until(self.fake.chat_requests, timeout=3):
                break
        self.assertTrue(self.fake.chat_requests(), "the page that came back sent nothing")
        companion = lambda: [m for cid, _title, m in conversations(app) if cid == "ai_employee"]
        self.assertTrue(wait_until(lambda: any(("assistant", "Back again.") in m for m in companion()), timeout=20), companion())


if __name__ == "__main__":
    unittest.main()
