"""The answer engines in the real program against the loopback fake of the hosted service: the
"/responses" page's journey, two windows streaming at the same time each getting only its own
pieces, and a cancelled stream ending the back end's request."""

import json
import os
import subprocess
import sys
import time
import unittest
import urllib.request
from pathlib import Path

from harness import HalvoraApp, wait_until

ROOT = Path(__file__).resolve().parents[2]
VIEW = "var v = document.querySelector('[data-view]'); return v ? v.getAttribute('data-view') : null"
W3C_ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class FakeService:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, str(ROOT / "tests/fixtures/fake_service.py")],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        assert line.startswith("listening "), line
        self.base = line.split(" ", 1)[1]
        self.port = int(self.base.rsplit(":", 1)[1])

    def control(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + "/__control/" + path, data=data, method="GET" if data is None else "POST")
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read() or b"null")

    def script_chat(self, pieces, fault=None):
        response = {"headers": [["Content-Type", "text/event-stream"]], "pieces": pieces}
        if fault:
            response["fault"] = fault
        self.control("script", {"path": "/v1/chat/completions", "response": response})

    def chat_requests(self):
        return [r for r in self.control("requests") if r["path"] == "/v1/chat/completions"]

    def sockets(self, state):
        """The fake's own ends of its connections in a TCP state (CLOSE-WAIT: the peer has closed)."""
        out = subprocess.run(["ss", "-tnH", "state", state, f"( sport = :{self.port} )"], capture_output=True, text=True).stdout
        return [line for line in out.splitlines() if line.strip()]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def delta(text, delay_ms):
    return {"data": "data: " + json.dumps({"choices": [{"delta": {"content": text}}]}) + "\n\n", "delay_ms": delay_ms}


class Engines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fake = FakeService()
        cls.app = HalvoraApp(env={"APP_ENDPOINT": cls.fake.base, "API_ACCESS_KEY": "e2e-key"})
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")
        for label in ("dashboard", "main"):
            assert wait_until(lambda: cls.app.run_js(label, "return !!window.__HALVORA_ENGINES__"), timeout=15), label
        cls.app.run_js("dashboard", "localStorage.setItem('Halvora_api_enabled', 'true')")
        cls.has_cancel = not cls.app.try_invoke("dashboard", "cancel_chat_stream").get("error", "").startswith("Command cancel_chat_stream not found")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.fake.stop()

    def setUp(self):
        self.fake.control("reset", {})

    # --- WebDriver element clicks (real pointer input, as a user's) ---
    def click(self, label, css):
        app = self.app
        app.switch(label)
        el = app._request("POST", app._s("/element"), {"using": "css selector", "value": css})[W3C_ELEMENT]
        app._request("POST", app._s(f"/element/{el}/click"), {})

    def start_ask(self, label, slot, question):
        self.app.run_js(label, """
            const [slot, question] = arguments;
            window.__asks = window.__asks || {};
            window.__asks[slot] = null;
            window.__HALVORA_ENGINES__.ask({userMessage: question}).then((r) => { window.__asks[slot] = r; });
        """, slot, question)

    def answer(self, label, slot, timeout=20):
        got = wait_until(lambda: self.app.run_js(label, "return (window.__asks || {})[arguments[0]] || null", slot), timeout=timeout)
        self.assertTrue(got, f"no answer in {label}")
        return got

    def test_responses_page_changes_reach_the_other_window(self):
        app = self.app
        app.run_js("dashboard", "history.pushState({}, '', '/responses'); dispatchEvent(new PopStateEvent('popstate'))")
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", VIEW) == "ResponseSettingsPage", timeout=10))
        self.assertEqual(app.run_js("dashboard", "return document.querySelector('[data-length=auto]').getAttribute('aria-pressed')"), "true")
        self.click("dashboard", "[data-length=short]")
        self.click("dashboard", "[aria-label='Response Language']")
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return document.querySelectorAll('[role=option]').length") == 29))
        app.run_js("dashboard", "[...document.querySelectorAll('[role=option]')].find((o) => o.textContent.includes('German')).setAttribute('data-e2e', 'german')")
        self.click("dashboard", "[data-e2e=german]")
        self.click("dashboard", "[role=switch]")
        self.assertTrue(wait_until(lambda: "Auto-Scroll Disabled" in app.run_js("dashboard", "return document.body.innerText")))
        stored = json.loads(app.run_js("dashboard", "return localStorage.getItem('response_settings')"))
        self.assertEqual(stored, {"responseLength": "short", "language": "german", "autoScroll": False})
        # The overlay composes its next request with the new choices.
        prompt = app.run_js("main", "return window.__HALVORA_ENGINES__.composeSystemPrompt('Base.')")
        self.assertTrue(prompt.startswith("Base. IMPORTANT: You must keep your response extremely brief"), prompt)
        self.assertIn(" Respond in German (Deutsch). IMPORTANT - Formatting Rules", prompt)
        app.run_js("dashboard", "localStorage.removeItem('response_settings')")

    def provider_request(self, signal=None):
        return {
            "provider": {
                "id": "loop",
                "curl": f"curl {self.fake.base}/v1/chat/completions -H \"Authorization: Bearer {{{{API_KEY}}}}\" "
                        "-d '{\"model\": \"{{MODEL}}\", \"messages\": [{\"role\": \"user\", \"content\": \"{{TEXT}}\"}]}'",
                "responseContentPath": "choices[0].message.content",
                "streaming": True,
            },
            "selectedProvider": {"provider": "loop", "variables": {"api_key": "sk-e2e", "model": "m-1"}},
            "userMessage": "q",
        }

    def test_provider_road_through_the_http_plugin_and_its_cancel(self):
        app, fake = self.app, self.fake
        app.run_js("main", "localStorage.setItem('Halvora_api_enabled', 'false')")
        try:
            fake.script_chat([delta("Hel", 0), delta("lo", 30), {"data": "data: [DONE]\n\n"}])
            got = app.run_js_async("main", "window.__HALVORA_ENGINES__.ask(arguments[0]).then(done)", self.provider_request())
            self.assertEqual(got, {"ok": True, "text": "Hello"})
            [req] = fake.chat_requests()
            names = [h[0].lower() for h in req["headers"]]
            self.assertLess(names.index("authorization"), names.index("content-type"))
            self.assertEqual(json.loads(__import__("base64").b64decode(req["body_b64"]))["stream"], True)

            fake.control("reset", {})
            fake.script_chat([delta("first", 0)], fault="hang")
            app.run_js("main", """
                window.__pcancel = {pieces: [], done: false};
                const ac = new AbortController();
                window.__pcancel.abort = () => ac.abort();
                (async () => {
                  for await (const item of window.__HALVORA_ENGINES__.fetchAIResponse({...arguments[0], signal: ac.signal})) {
                    window.__pcancel.pieces.push(item);
                  }
                  window.__pcancel.done = true;
                })();
            """, self.provider_request())
            self.assertTrue(wait_until(lambda: app.run_js("main", "return window.__pcancel.pieces.length") == 1, timeout=15))
            before = len(fake.sockets("close-wait"))
            app.run_js("main", "window.__pcancel.abort()")
            self.assertTrue(wait_until(lambda: app.run_js("main", "return window.__pcancel.done"), timeout=10))
            self.assertTrue(wait_until(lambda: len(fake.sockets("close-wait")) == before + 1, timeout=10), fake.sockets("all"))
            self.assertEqual(app.run_js("main", "return window.__pcancel.pieces"), [{"type": "piece", "text": "first"}])
        finally:
            app.run_js("main", "localStorage.setItem('Halvora_api_enabled', 'true')")

    def test_dashboard_and_overlay_stream_at_once_each_its_own_pieces(self):
        if not self.has_cancel:
            self.skipTest("the back end sends hosted stream events to every window")
        fake = self.fake
        fake.script_chat([delta(f"D{i} ", 150) for i in range(1, 7)])
        self.start_ask("dashboard", "d", "from the dashboard")
        self.assertTrue(wait_until(lambda: len(fake.chat_requests()) == 1, timeout=15))
        fake.script_chat([delta(f"O{i} ", 120) for i in range(1, 7)])
        self.start_ask("main", "o", "from the overlay")
        self.assertTrue(wait_until(lambda: len(fake.chat_requests()) == 2, timeout=15))
        # Both streams run at once: the dashboard's has not finished when the overlay's starts.
        self.assertIsNone(self.app.run_js("dashboard", "return window.__asks.d"))
        self.assertEqual(self.answer("dashboard", "d"), {"ok": True, "text": "D1 D2 D3 D4 D5 D6 "})
        self.assertEqual(self.answer("main", "o"), {"ok": True, "text": "O1 O2 O3 O4 O5 O6 "})

    def test_cancelled_stream_ends_the_back_end_request(self):
        if not self.has_cancel:
            self.skipTest("the back end has no cancel_chat_stream")
        app, fake = self.app, self.fake
        fake.script_chat([delta("first", 0)], fault="hang")
        app.run_js("dashboard", """
            window.__cancel = {pieces: [], done: false};
            const ac = new AbortController();
            window.__cancel.abort = () => ac.abort();
            (async () => {
              for await (const item of window.__HALVORA_ENGINES__.fetchAIResponse({userMessage: "q", signal: ac.signal})) {
                window.__cancel.pieces.push(item);
              }
              window.__cancel.done = true;
            })();
        """)
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return window.__cancel.pieces.length") == 1, timeout=15))
        self.assertEqual(fake.sockets("close-wait"), [])
        app.run_js("dashboard", "window.__cancel.abort()")
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return window.__cancel.done"), timeout=10))
        # The back end dropped its request: the fake's end of the connection sees the close.
        self.assertTrue(wait_until(lambda: len(fake.sockets("close-wait")) == 1, timeout=10), fake.sockets("all"))
        self.assertEqual(app.run_js("dashboard", "return window.__cancel.pieces"), [{"type": "piece", "text": "first"}])
        # The page's next hosted question runs (the cancelled command has settled).
        fake.control("reset", {})
        self.start_ask("dashboard", "after", "again")
        self.assertEqual(self.answer("dashboard", "after"), {"ok": True, "text": "Hello world"})


if __name__ == "__main__":
    unittest.main()
