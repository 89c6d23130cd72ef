"""The overlay bar during a live call in the real program, by real keys and clicks: an answer
that was open when the call started is put away with the chat row, so "Pause Call" can be
clicked, and comes back when the call ends; the visibility shortcut puts the live-call panel
away with the bar."""

import os
import unittest

from harness import wait_until
from overlay_helpers import ShownBar, sh

SHOWN = "var p = document.querySelector(arguments[0]); return !!p && getComputedStyle(p).display !== 'none'"
BUTTON = "var b = document.querySelector('[data-live-call-button]'); return b ? b.innerText.trim() : null"
HIDDEN = "return document.querySelector('[data-view=OverlayBar]').getAttribute('data-hidden')"


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class OverlayDuringACall(ShownBar, unittest.TestCase):
    @classmethod
    def settings(cls, fake):
        return {"Halvora_api_enabled": "true"}

    def capturing(self):
        return self.app.invoke("dashboard", "get_capture_status")

    def set_hidden(self, want):
        for _ in range(3):
            if self.bar.js(HIDDEN) == want:
                return
            sh("key", "ctrl+backslash")
            wait_until(lambda: self.bar.js(HIDDEN) == want, timeout=5)
        self.assertEqual(self.bar.js(HIDDEN), want)

    def stop_call(self):
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: not self.capturing() and self.bar.js(BUTTON) == "Start Call", timeout=15), self.bar.js(BUTTON))

    def test_1_an_open_answer_goes_with_the_chat_row_and_pause_call_can_be_clicked(self):
        bar = self.bar
        self.fake.script_chat(["Lead with ", "their goals."])
        bar.ask("How do I open?")
        bar.wait_answer("Lead with their goals.")
        sh("key", "ctrl+shift+m")  # the system-audio shortcut starts the call; the answer stays open until then
        self.assertTrue(wait_until(lambda: self.capturing() and bar.js(BUTTON) == "Pause Call", timeout=15), bar.js(BUTTON))
        self.assertTrue(wait_until(lambda: not bar.js(SHOWN, "[data-view=AnswerPanel]"), timeout=10))
        self.stop_call()  # a real click on "Pause Call"
        self.assertTrue(wait_until(lambda: bar.js(SHOWN, "[data-view=AnswerPanel]"), timeout=10))
        self.assertEqual((bar.answer_text() or "").strip(), "Lead with their goals.")
        bar.click("[aria-label='Clear conversation']")
        self.assertTrue(wait_until(lambda: bar.height() == 54, timeout=10), bar.height())

    def test_2_the_hide_shortcut_puts_the_live_call_panel_away(self):
        bar = self.bar
        self.set_hidden("false")
        bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.capturing() and bar.js(SHOWN, "[data-view=LiveCallPanel]"), timeout=15))
        self.set_hidden("true")
        self.assertFalse(bar.js(SHOWN, "[data-view=LiveCallPanel]"))
        self.set_hidden("false")
        bar.show()
        self.stop_call()


if __name__ == "__main__":
    unittest.main()
