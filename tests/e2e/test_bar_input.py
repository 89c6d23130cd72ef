"""Another page hides the bar's content, in the real program with real clicks and keys: after the
dashboard's `emit_to main toggle-window-visibility false`, a click on the bar's place and typed keys
no longer reach the bar's page (the click lands on the dashboard below it), and the dashboard's
`true` gives the bar its clicks and keys back. The back end carries out what the page says, as the
bar's shortcut would.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_bar_input.py
"""

import unittest

from harness import wait_until
from overlay_helpers import BAR_HIDDEN as HIDDEN, COUNT_INPUT, INPUT, ShownBar, sh



class BarHiddenByAnotherPage(ShownBar, unittest.TestCase):
    def visibility_from_the_dashboard(self, shown):
        self.app.invoke("dashboard", "plugin:event|emit_to",
                        {"target": "main", "event": "toggle-window-visibility", "payload": shown})
        want = "false" if shown else "true"
        self.assertTrue(wait_until(lambda: self.bar.js(HIDDEN) == want, timeout=10), self.bar.js(HIDDEN))

    def test_the_hidden_bar_takes_no_clicks_or_keys_and_gets_them_back_when_shown(self):
        app, bar = self.app, self.bar
        self.move_bar_over_the_dashboard()
        # The click's press reaches the bar's page (its input may have the focus already) before
        # the counts start, so a busy machine's late press is not counted as one that passed.
        app.run_js("main", COUNT_INPUT)
        bar.click("[data-chat-input]")
        self.assertTrue(wait_until(lambda: bar.js(INPUT)["presses"] == 1, timeout=10), bar.js(INPUT))
        self.assertTrue(wait_until(lambda: bar.js("return document.activeElement && document.activeElement.hasAttribute('data-chat-input')"),
                                   timeout=10))

        self.visibility_from_the_dashboard(False)
        # The bar gives up the keyboard focus.
        bar_id = int(bar.window().id, 0)
        self.assertTrue(wait_until(lambda: int(sh("getwindowfocus").strip()) != bar_id, timeout=10))
        self.clicks_and_keys_pass_the_hidden_bar()

        # Shown again by the same road: clicks and keys reach the bar, brought above the dashboard
        # that the click raised.
        self.visibility_from_the_dashboard(True)
        sh("windowactivate", "--sync", bar_id)
        bar.click("[data-chat-input]")
        self.assertTrue(wait_until(lambda: bar.js(INPUT)["presses"] >= 1, timeout=10), bar.js(INPUT))
        self.assertTrue(wait_until(lambda: bar.js("return document.activeElement && document.activeElement.hasAttribute('data-chat-input')"),
                                   timeout=10))
        sh("type", "--delay", 15, "xyz")
        self.assertTrue(wait_until(lambda: bar.js("return document.querySelector('[data-chat-input]').value") == "xyz", timeout=10),
                        bar.js("return document.querySelector('[data-chat-input]').value"))


if __name__ == "__main__":
    unittest.main()
