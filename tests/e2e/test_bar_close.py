"""Closing the bar through the window manager, in the real program with real keys: Alt+F4 while the
bar has the focus, or `wmctrl -c`, hides it the way Ctrl+\\ does (its window stays, with its page),
so the exchange answered just before is still stored, the keys typed next reach the dashboard the
user came from and not the hidden bar, and the next Ctrl+\\ shows the bar again.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_bar_close.py
"""

import subprocess
import unittest

from harness import wait_until
from overlay_helpers import ShownBar, conversations, keys_reach_the_dashboard_not_the_bar, sh

HIDDEN = "return document.querySelector('[data-view=OverlayBar]').getAttribute('data-hidden')"


class ClosingTheBar(ShownBar, unittest.TestCase):
    def hidden(self):
        return self.bar.js(HIDDEN) == "true"

    def shown_by_its_shortcut(self):
        # The shortcut's first press after start says "shown" whatever the bar shows: press until it is.
        for _ in range(2):
            if not self.hidden():
                return
            sh("key", "ctrl+backslash")
            wait_until(lambda: not self.hidden(), timeout=5)
        self.assertFalse(self.hidden())

    def answered_then_closed(self, question, answer, close):
        bar = self.bar
        self.shown_by_its_shortcut()
        self.fake.script_chat([answer])
        bar.ask(question)
        bar.wait_answer(answer)
        close()

        # Hidden as by its shortcut: the same window, mapped, with its page.
        self.assertTrue(wait_until(self.hidden, timeout=10), self.bar.js(HIDDEN))
        self.assertTrue(bar.window().geometry()["mapped"])
        self.assertIn("main", self.app.handles())
        stored = lambda: any(("assistant", answer) in msgs and any(r == "user" and t.startswith(question) for r, t in msgs)
                             for _cid, _title, msgs in conversations(self.app))
        self.assertTrue(wait_until(stored, timeout=20), conversations(self.app))
        # The hidden bar refuses the keys; they go back where the user was before it.
        keys_reach_the_dashboard_not_the_bar(self.app)

        # One press of the shortcut shows it again, taking clicks and keys.
        sh("key", "ctrl+backslash")
        self.assertTrue(wait_until(lambda: not self.hidden(), timeout=10))
        bar.click("[data-chat-input]")
        self.assertTrue(wait_until(lambda: bar.js("return document.activeElement && document.activeElement.hasAttribute('data-chat-input')"),
                                   timeout=10))

    def test_alt_f4_while_the_bar_has_the_focus(self):
        def alt_f4():
            self.assertTrue(self.bar.js("return document.hasFocus()"))
            sh("key", "alt+F4")
        self.answered_then_closed("Where do we stand?", "Close to a deal.", alt_f4)

    def test_wmctrl_close(self):
        def wmctrl_close():
            subprocess.run(["wmctrl", "-i", "-c", self.bar.window().id], check=True)
        self.answered_then_closed("What comes next?", "Send the proposal.", wmctrl_close)


if __name__ == "__main__":
    unittest.main()
