"""A page's requests go with the page: when the dashboard's web process is killed, or a reload
replaces its page, the requests it was waiting on are stopped (the HTTP plugin's and the hosted
chat stream), so the servers see their connections close at once instead of answering a page
that is gone; the page a reload brings makes requests of its own, and a killed page's window
loads it again."""

import json
import os
import signal
import subprocess
import sys
import unittest
import urllib.request

from harness import HalvoraApp, WebDriverError, process_start, wait_until, web_processes
from overlay_helpers import ROOT, FakeService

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

# A hosted chat stream, left running.
CHAT = """
window.__HALVORA__.invoke('chat_stream_response', {userMessage: arguments[0]}).catch(() => {});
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
        cls.hosted = FakeService()
        cls.app = HalvoraApp(env={"APP_ENDPOINT": cls.hosted.base, "API_ACCESS_KEY": "e2e-key"})
        cls.app.start()
        cls.app.wait_for_window("dashboard")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.server.stop()
        cls.hosted.stop()

    def js(self, script, *args):
        return self.app.run_js("dashboard", script, *args)

    def start_requests(self):
        waiting = self.server.noted("silent-waiting") + REQUESTS
        self.js(START, self.server.base, REQUESTS)
        self.assertTrue(wait_until(lambda: self.server.noted("silent-waiting") == waiting, timeout=30))
        return self.server.noted("silent-closed") + REQUESTS

    def start_chat_stream(self):
        """A stream whose first piece has arrived and whose rest never comes."""
        piece = {"data": 'data: {"choices":[{"delta":{"content":"Lead with "}}]}\n\n'}
        self.hosted.control("script", {"path": "/v1/chat/completions", "response": {
            "headers": [["Content-Type", "text/event-stream"]], "pieces": [piece], "fault": "hang"}})
        asked = len(self.hosted.chat_requests()) + 1
        self.js(CHAT, "still there?")
        self.assertTrue(wait_until(lambda: len(self.hosted.chat_requests()) == asked, timeout=30))
        return len(self.hosted.control("closed")) + 1

    def assert_stream_closed_soon(self, closed):
        self.assertTrue(wait_until(lambda: len(self.hosted.control("closed")) == closed, timeout=10),
                        f"{self.hosted.control('closed')}: the hosted stream runs on")

    def assert_closed_soon(self, closed):
        # Soon: the server would keep them 30 s.
        self.assertTrue(wait_until(lambda: self.server.noted("silent-closed") == closed, timeout=10),
                        f"{self.server.noted('silent-closed')} closed, {closed} expected")

    def test_1_reload_takes_the_old_pages_requests_with_it(self):
        closed = self.start_requests()
        stream_closed = self.start_chat_stream()
        self.js("window.__leaving = true; setTimeout(() => location.reload(), 0)")
        self.assert_closed_soon(closed)
        self.assert_stream_closed_soon(stream_closed)

        def fetched():
            try:
                return None if self.js("return window.__leaving") else self.app.run_js_async("dashboard", FETCH, f"{self.server.base}/status/404")
            except WebDriverError:
                return None  # the page is being replaced
        self.assertTrue(wait_until(fetched, timeout=30))
        self.assertEqual(fetched(), {"status": 404, "body": "not here"})

    def test_2_killed_web_process_takes_its_requests_with_it(self):
        app = self.app
        closed = self.start_requests()
        stream_closed = self.start_chat_stream()
        before = web_processes(app.app_pid)
        # The dashboard's page started first; the bar's came once its content was painted.
        dashboard = min(before, key=process_start)
        os.kill(dashboard, signal.SIGKILL)
        self.assert_closed_soon(closed)
        self.assert_stream_closed_soon(stream_closed)
        # WebDriver has ended its session, so the program is watched from outside: it lives on and
        # a fresh web process loads the page again.
        self.assertTrue(wait_until(lambda: dashboard not in web_processes(app.app_pid)
                                   and len(web_processes(app.app_pid)) == len(before), timeout=30))
        self.assertTrue(os.path.exists(f"/proc/{app.app_pid}"))


if __name__ == "__main__":
    unittest.main()
