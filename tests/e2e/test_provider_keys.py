"""Provider keys that no Secret Service keeps, in the real program: typed in the dashboard with
real keys and clicks, used by a question typed in the bar, across restarts. The program gets no
session bus, except for the last run of the clear-text journey, which needs
scripts/with-keyring.sh. test_provider_keys_locked.py holds the journey with a locked keyring."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import HalvoraApp, wait_until
from overlay_helpers import VIEW, FakeService, Overlay, sh

DASHBOARD = "Halvo AI - Dashboard"
ITEM = "halvora.provider.ai.loop.api_key"
GO = "history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));"
CENTRE = """var e = arguments[1] ? [...document.querySelectorAll(arguments[0])].find(x => x.textContent.trim() === arguments[1])
                         : document.querySelector(arguments[0]);
if (!e) return null; e.scrollIntoView({block: 'nearest'}); var r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"""
PICKER = "[role=combobox][aria-label='Select AI Provider']"
KEY_FIELD = "input[aria-label='AI API Key']"
NOTICE = "var n = document.querySelector(arguments[0]); return n ? n.innerText : null"
HAS_KEYRING = bool(os.environ.get("HALVORA_TEST_KEYRING"))


def secret_lookup(item):
    return subprocess.run(["secret-tool", "lookup", "account", item], capture_output=True, text=True).stdout.strip()


class ProviderKeyJourney(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fake = FakeService()

    @classmethod
    def tearDownClass(cls):
        cls.fake.stop()

    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="halvora-keys-")
        self.addCleanup(shutil.rmtree, self.data, ignore_errors=True)
        body = {"stream": True, "messages": [{"role": "user", "content": "{{TEXT}}"}]}
        self.endpoint = self.fake.base + "/v1/chat/completions"
        curl = f"curl {self.endpoint} -H 'Content-Type: application/json' -H 'Authorization: Bearer {{{{API_KEY}}}}' -d '{json.dumps(body)}'"
        self.providers = json.dumps([{"id": "loop", "curl": curl, "responseContentPath": "choices[0].message.content", "streaming": True}])

    # --- the program ------------------------------------------------------------------
    def start(self, keyring):
        """One run on this test's data; without `keyring` no Secret Service can be reached."""
        env = {"APP_ENDPOINT": self.fake.base, "API_ACCESS_KEY": "e2e-key"}
        if not keyring:
            env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        app = HalvoraApp(data_home=self.data, env=env)
        app.start()
        self.addCleanup(app.stop)
        app.wait_for_window("dashboard")
        return app

    def quit(self, app):
        """Quits as the user does, so the pages' storage is on disk for the next run."""
        app.run_js("dashboard", "setTimeout(() => window.__HALVORA__.invoke('exit_app', {}), 100)")
        self.assertIsNotNone(app.app_exit_code(timeout=30))
        app.stop()

    def offer_provider(self, app):
        """A custom provider at the fake, written by the other window so the dashboard hears of it."""
        app.wait_for_window("main")
        app.run_js("main", "localStorage.setItem('curl_custom_ai_providers', arguments[0])", self.providers)

    # --- the dashboard, as a user ---------------------------------------------------------
    def click(self, app, css, text=None):
        found = []
        self.assertTrue(wait_until(lambda: found.append(app.run_js("dashboard", CENTRE, css, text)) or found[-1], timeout=15), (css, text))
        g = app.x_window(DASHBOARD).geometry()
        sh("mousemove", "--sync", int(g["x"] + found[-1][0]), int(g["y"] + found[-1][1]))
        sh("click", 1)

    def open_dev_space(self, app):
        dash = app.x_window(DASHBOARD)
        if not dash.geometry()["mapped"]:
            app.show_dashboard()
        sh("windowactivate", "--sync", int(dash.id, 0))
        app.run_js("dashboard", GO, "/dev-space")
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", VIEW) == "DevSpacePage", timeout=15))

    def pick_provider(self, app):
        self.click(app, PICKER)
        self.click(app, "[role=option]", self.endpoint)
        self.assertTrue(wait_until(lambda: self.endpoint in app.run_js("dashboard", f'return document.querySelector("{PICKER}").textContent'), timeout=10))

    def type_key(self, app, key):
        self.click(app, KEY_FIELD)
        focused = f'return !!document.activeElement && document.activeElement.matches("{KEY_FIELD}")'
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", focused), timeout=10))
        sh("type", "--delay", 20, key)
        self.assertTrue(wait_until(lambda: self.key_field(app) == key, timeout=10))

    def key_field(self, app):
        return app.run_js("dashboard", f'var e = document.querySelector("{KEY_FIELD}"); return e ? e.value : null')

    def notice(self, app, name, timeout=15):
        text = []
        wait_until(lambda: text.append(app.run_js("dashboard", NOTICE, f"[data-testid={name}-AI]")) or text[-1], timeout=timeout)
        return text[-1]

    def stored_selection(self, app):
        return app.run_js("dashboard", "return localStorage.getItem('curl_selected_ai_provider')") or ""

    # --- the bar, as a user -----------------------------------------------------------------
    def ask_in_bar(self, app, question):
        """Asks in the bar like a user; answers the bar's request count before and the bar's error text."""
        before = len(self.fake.chat_requests())
        bar = Overlay(app)
        app.wait_for_window("main")
        self.assertTrue(wait_until(lambda: app.run_js("main", VIEW) == "OverlayBar", timeout=15))
        bar.show()
        if app.run_js("main", "return document.querySelector('[data-chat-input]').value"):
            bar.click("[data-chat-input]")  # a question that failed stays in the field
            sh("key", "ctrl+a", "BackSpace")
        bar.ask(question)
        return bar, before

    def key_sent_from_bar(self, app, question):
        """The key that a question asked in the bar reached the provider with."""
        bar, before = self.ask_in_bar(app, question)
        error = "var e = document.querySelector('[data-answer-scroll] [role=alert]'); return e ? e.innerText : null"
        self.assertTrue(wait_until(lambda: len(self.fake.chat_requests()) > before, timeout=20), app.run_js("main", error))
        bar.wait_answer("Hello world")
        headers = {k.lower(): v for k, v in self.fake.chat_requests()[-1]["headers"]}
        return headers.get("authorization")

    def bar_refuses(self, app, question, text):
        before = len(self.fake.chat_requests())
        self.ask_in_bar(app, question)
        self.assertTrue(wait_until(lambda: text in app.run_js("main", "return document.body.innerText"), timeout=20), text)
        self.assertEqual(len(self.fake.chat_requests()), before)


class WithoutSecretService(ProviderKeyJourney):
    def test_a_key_held_for_one_run_is_asked_for_again_after_a_restart(self):
        app = self.start(keyring=False)
        self.offer_provider(app)
        self.open_dev_space(app)
        self.pick_provider(app)
        self.type_key(app, "sk-run-1")
        self.assertIn("kept only until Halvora closes", self.notice(app, "unsaved"))
        self.assertEqual(self.key_sent_from_bar(app, "First run?"), "Bearer sk-run-1")
        self.quit(app)

        app = self.start(keyring=False)
        self.open_dev_space(app)
        self.assertIn("Please enter it again", self.notice(app, "lost") or "")
        self.assertEqual(self.key_field(app), "")
        self.assertNotIn('"secrets"', self.stored_selection(app))
        self.bar_refuses(app, "Second run?", "Missing required variable: api_key")

        self.open_dev_space(app)
        self.type_key(app, "sk-run-2")
        self.assertTrue(wait_until(lambda: self.notice(app, "lost", timeout=0) is None, timeout=10))
        self.assertIn("kept only until Halvora closes", self.notice(app, "unsaved"))
        self.assertEqual(self.key_sent_from_bar(app, "Again?"), "Bearer sk-run-2")

    def test_a_clear_text_key_of_an_older_version_is_kept_until_a_keyring_takes_it(self):
        # What an older version left: the key in clear text in the stored selection.
        app = self.start(keyring=False)
        app.run_js("dashboard", "localStorage.setItem('curl_custom_ai_providers', arguments[0]);"
                                "localStorage.setItem('curl_selected_ai_provider', arguments[1])",
                   self.providers, json.dumps({"provider": "loop", "variables": {"api_key": "sk-old-5"}}))
        self.quit(app)

        for run in range(2):
            app = self.start(keyring=False)
            self.assertEqual(self.key_sent_from_bar(app, f"Still there {run}?"), "Bearer sk-old-5", f"run {run}")
            self.open_dev_space(app)
            self.assertEqual(self.key_field(app), "sk-old-5")
            self.assertIn("still stored unencrypted", self.notice(app, "clear-text") or "")
            self.assertIsNone(self.notice(app, "unsaved", timeout=0))
            self.assertIn("sk-old-5", self.stored_selection(app))
            self.quit(app)

        if not HAS_KEYRING:
            self.skipTest("the move into a keyring needs a Secret Service (scripts/with-keyring.sh)")
        app = self.start(keyring=True)
        self.open_dev_space(app)
        self.assertTrue(wait_until(lambda: secret_lookup(ITEM) == "sk-old-5", timeout=15))
        self.assertTrue(wait_until(lambda: "sk-old-5" not in self.stored_selection(app), timeout=10))
        self.assertTrue(wait_until(lambda: self.notice(app, "clear-text", timeout=0) is None, timeout=10))
        self.assertEqual(self.key_field(app), "sk-old-5")
        self.assertEqual(self.key_sent_from_bar(app, "Moved?"), "Bearer sk-old-5")


if __name__ == "__main__":
    unittest.main()
