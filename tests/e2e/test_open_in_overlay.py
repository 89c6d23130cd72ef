""""Open in Overlay" from a fresh start, in the real program: the bar was never shown, and the
dashboard writes the selection about 300 ms after the click. The bar's page has loaded, hidden,
by then; the test makes it start again with its first render held back until the selection is
written (as a page that loads with the click, on a busy machine), so the page certainly starts
after it. A question typed into the bar with real keys is stored in the
conversation the dashboard opened, not in a new one; the keys typed right after the click land
in the bar's input, with no click on it.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_open_in_overlay.py
"""

import unittest

from call_pages_helpers import GO, seed_calls
from harness import HalvoraApp, WebDriverError, wait_until
from overlay_helpers import FakeService, Overlay, ShownBar, conversations, sh

DASHBOARD_TITLE = "Halvo AI - Dashboard"
CONV = "conv_1700000000000_opened000"
EARLIER = [("user", "What is our discount policy?"), ("assistant", "Up to 10 percent for annual plans.")]
# The page test hook's hold on first renders (core/views/TestHook.tsx) and the dashboard's selection.
HOLD_START_KEY = "Halvora-e2e-hold-start"
SELECTED_KEY = "Halvora-conversation-selected"


class OpenInOverlayFromAFreshStart(unittest.TestCase):
    def setUp(self):
        self.fake = FakeService()
        self.app = HalvoraApp(env={"APP_ENDPOINT": self.fake.base, "API_ACCESS_KEY": "e2e-key"})
        self.app.start()
        self.app.wait_for_window("dashboard")
        db = self.app.app_data / "Halvora.db"
        self.assertTrue(wait_until(db.exists, timeout=15))
        seed_calls(db, [{"id": CONV, "title": "Earlier chat", "messages": [
            (role, text, 1_700_000_000_000 + i) for i, (role, text) in enumerate(EARLIER)]}])
        self.app.run_js("dashboard", "localStorage.setItem('Halvora_api_enabled', 'true')")

    def tearDown(self):
        self.app.stop()
        self.fake.stop()

    def dashboard_click(self, css):
        js = "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"
        x, y = self.app.run_js("dashboard", js, css)
        g = self.app.x_window(DASHBOARD_TITLE).geometry()
        sh("mousemove", "--sync", int(g["x"] + x), int(g["y"] + y))
        sh("click", 1)

    def test_the_next_question_goes_into_the_conversation_opened_from_the_dashboard(self):
        self.open_from_the_dashboard_and_ask()

    def test_a_listener_the_page_going_away_set_as_it_went_takes_nothing_from_the_next(self):
        # The page being replaced still runs, and its calls are answered, until the new one is
        # in: here it listens to the bar's focus as it goes, as a listener set up again late would.
        self.open_from_the_dashboard_and_ask(
            "addEventListener('pagehide', () => window.__HALVORA__.listen('focus-text-input', () => {}));")

    def open_from_the_dashboard_and_ask(self, as_the_page_goes=""):
        self.app.run_js("dashboard", GO, f"/calls/view/{CONV}")
        mark = ("const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open in Overlay');"
                "if (b) b.setAttribute('data-e2e-attach', ''); return !!b")
        self.assertTrue(wait_until(lambda: self.app.run_js("dashboard", mark), timeout=15))
        self.app.wait_for_window("main", start=False)
        self.app.run_js("dashboard", "localStorage.setItem(arguments[0], 'main')", HOLD_START_KEY)
        # The bar's page runs in a web process of its own, which sees the dashboard's write a moment
        # later: reloaded before then, it would start unheld (and look held until it rendered).
        seen = "return localStorage.getItem(arguments[0]) === 'main'"
        self.assertTrue(wait_until(lambda: self.app.run_js("main", seen, HOLD_START_KEY), timeout=15))
        self.app.run_js("main", as_the_page_goes + "window.__beforeReload = true; location.reload()")

        def restarted_held():
            try:
                return self.app.run_js("main", "return !window.__beforeReload && document.readyState === 'complete'"
                                               " && !document.querySelector('[data-view=OverlayBar]')") is True
            except WebDriverError:
                return False

        self.assertTrue(wait_until(restarted_held, timeout=15))

        self.dashboard_click("[data-e2e-attach]")
        bar = Overlay(self.app)
        self.assertTrue(wait_until(lambda: bar.window().geometry()["mapped"], timeout=15))
        self.app.wait_for_window("main", start=False)
        # The selection is written while the bar's page is held, before it listens; then it goes on.
        selected = lambda: CONV in (self.app.run_js("dashboard", "return localStorage.getItem(arguments[0])", SELECTED_KEY) or "")
        self.assertTrue(wait_until(selected, timeout=15))
        self.assertIsNone(bar.js("return document.querySelector('[data-view=OverlayBar]')"), "the bar's page was not held")
        self.app.run_js("dashboard", "localStorage.removeItem(arguments[0])", HOLD_START_KEY)
        # The bar shows the opened conversation's messages behind its history button.
        history = "const b = document.querySelector('[aria-label=\"View Current Conversation\"]'); return b ? b.innerText.trim() : null"
        self.assertTrue(wait_until(lambda: bar.js(history) == str(len(EARLIER)), timeout=15), bar.js(history))

        # The click gave the bar the keyboard and its input the keys: typed at once, no click.
        focused = ("return document.hasFocus() && !!document.activeElement"
                   " && document.activeElement.hasAttribute('data-chat-input')")
        self.assertTrue(wait_until(lambda: bar.js(focused), timeout=15), sh("getwindowfocus"))
        self.fake.script_chat(["Offer a ", "pilot."])
        sh("type", "--delay", 15, "What should I offer?")
        value = "return document.querySelector('[data-chat-input]').value"
        self.assertTrue(wait_until(lambda: bar.js(value) == "What should I offer?", timeout=10), bar.js(value))
        sh("key", "Return")
        bar.wait_answer("Offer a pilot.")

        want = EARLIER + [("user", "What should I offer?[FROM:SELLER]"), ("assistant", "Offer a pilot.")]
        stored = lambda: {cid: msgs for cid, _title, msgs in conversations(self.app) if cid != "ai_employee"}
        self.assertTrue(wait_until(lambda: stored() == {CONV: want}, timeout=15), stored())


ANSWER_SHOWN = "const p = document.querySelector('[data-view=AnswerPanel]'); return !!p && p.checkVisibility()"


class OpenInOverlayOnAShownBar(ShownBar, unittest.TestCase):
    """The bar is shown with an answer kept open by Ctrl+K when the user clicks "Open in Overlay":
    the bar takes the conversation and its input the keys, and the kept answer stays on show as it
    was, also after the bar is hidden and shown again."""

    def test_a_kept_answer_stays_on_show(self):
        db = self.app.app_data / "Halvora.db"
        # Three messages: the bar's own conversation holds two once its answer is in.
        earlier = EARLIER + [("user", "And for monthly plans?")]
        seed_calls(db, [{"id": CONV, "title": "Earlier chat", "messages": [
            (role, text, 1_700_000_000_000 + i) for i, (role, text) in enumerate(earlier)]}])
        self.fake.script_chat(["Start with ", "their goals."])
        self.bar.ask("How do I open?")
        self.bar.wait_answer("Start with their goals.")
        sh("key", "ctrl+k")
        kept = "return document.querySelector('[data-chat-input]') === document.activeElement"
        self.assertTrue(wait_until(lambda: self.bar.js(kept), timeout=10))
        self.assertTrue(self.bar.js(ANSWER_SHOWN))

        self.app.run_js("dashboard", GO, f"/calls/view/{CONV}")
        mark = ("const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open in Overlay');"
                "if (b) b.setAttribute('data-e2e-attach', ''); return !!b")
        self.assertTrue(wait_until(lambda: self.app.run_js("dashboard", mark), timeout=15))
        js = "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"
        # The grown bar lies over the middle of the screen: it moves aside, so the click reaches the dashboard.
        self.app.invoke("dashboard", "move_window", {"direction": "left", "step": 660})
        x, y = self.app.run_js("dashboard", js, "[data-e2e-attach]")
        d = self.app.x_window(DASHBOARD_TITLE).geometry()
        x, y = int(d["x"] + x), int(d["y"] + y)
        clear = lambda: (lambda b: not (b["x"] <= x < b["x"] + b["width"] and b["y"] <= y < b["y"] + b["height"]))(self.bar.window().geometry())
        self.assertTrue(wait_until(clear, timeout=10), (x, y, self.bar.window().geometry()))
        sh("mousemove", "--sync", x, y)
        sh("click", 1)
        self.assertTrue(wait_until(lambda: self.app.run_js("dashboard", "return document.body.innerText.includes('Attached')"), timeout=10))

        history = "const b = document.querySelector('[aria-label=\"View Current Conversation\"]'); return b ? b.innerText.trim() : null"
        self.assertTrue(wait_until(lambda: self.bar.js(history) == str(len(earlier)), timeout=15), self.bar.js(history))
        focused = ("return document.hasFocus() && !!document.activeElement"
                   " && document.activeElement.hasAttribute('data-chat-input')")
        self.assertTrue(wait_until(lambda: self.bar.js(focused), timeout=15), self.bar.where_the_keys_went(self.bar.js("return document.activeElement && document.activeElement.outerHTML.slice(0, 80)")))
        self.assertTrue(self.bar.js(ANSWER_SHOWN))
        self.assertEqual((self.bar.answer_text() or "").strip(), "Start with their goals.")
        self.assertEqual(self.bar.height(), 600)
        # Hidden and shown again, the bar brings the kept answer back as it was.
        self.press_until_hidden(True)
        self.press_until_hidden(False)
        self.assertTrue(wait_until(lambda: self.bar.js(ANSWER_SHOWN), timeout=10))
        self.assertEqual((self.bar.answer_text() or "").strip(), "Start with their goals.")


if __name__ == "__main__":
    unittest.main()
