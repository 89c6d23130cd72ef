"""The bar hidden by its shortcut in the real program, by real keys and clicks: pressed while an
answer streams, it takes the answer panel with it and lets a click through to the dashboard button
that lies under its window; pressed again, it comes back with the whole answer."""

import unittest

from harness import wait_until
from overlay_helpers import ShownBar, keys_reach_the_dashboard_not_the_bar, sh

PANEL_DRAWN = "var p = document.querySelector('[data-view=AnswerPanel]'); return !!p && p.checkVisibility()"
SIDEBAR_ENTRY = "[aria-label=Sidebar] nav button:nth-child(4)"  # "App settings"


class HiddenBar(ShownBar, unittest.TestCase):
    def point_under_the_bar(self, css):
        """The centre of the part of a dashboard element that lies under the bar's window."""
        r = self.app.run_js("dashboard", "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                                         " return [r.left, r.top, r.right, r.bottom]", css)
        d = self.app.x_window("Halvo AI - Dashboard").geometry()
        b = self.bar.window().geometry()
        left, top = max(d["x"] + r[0], b["x"]), max(d["y"] + r[1], b["y"])
        right, bottom = min(d["x"] + r[2], b["x"] + b["width"]), min(d["y"] + r[3], b["y"] + b["height"])
        self.assertTrue(left + 2 < right and top + 2 < bottom, f"{css} does not lie under the bar: {r}, {d}, {b}")
        return int((left + right) / 2), int((top + bottom) / 2)

    def test_a_click_under_the_hidden_bar_reaches_the_dashboard_and_the_answer_returns_with_the_bar(self):
        bar, app = self.bar, self.app
        self.press_until_hidden(True)
        self.press_until_hidden(False)
        bar.show()
        app.run_js("dashboard", "history.pushState({}, '', '/chats'); dispatchEvent(new PopStateEvent('popstate'))")
        pieces = ["Ask them ", "what the ", "budget is ", "for this ", "quarter ", "and who ", "signs off."]
        self.fake.script_chat(pieces, delay_ms=400)
        bar.ask("What do I ask next?")
        self.assertTrue(wait_until(lambda: bar.height() == 600 and bar.js(PANEL_DRAWN), timeout=15), bar.height())

        # Hidden while the answer streams: the panel goes with the bar, whose window stays mapped.
        self.press_until_hidden(True)
        self.assertFalse(bar.js(PANEL_DRAWN))
        self.assertTrue(bar.window().geometry()["mapped"])
        self.assertNotIn("signs off.", bar.answer_text() or "")
        # Its keys go back to the dashboard the user came from.
        keys_reach_the_dashboard_not_the_bar(app)

        # A real click on a dashboard button lying under the bar's window.
        x, y = self.point_under_the_bar(SIDEBAR_ENTRY)
        sh("mousemove", "--sync", x, y)
        sh("click", 1)
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return location.pathname") == "/settings", timeout=10),
                        app.run_js("dashboard", "return location.pathname"))
        self.assertFalse(bar.js(PANEL_DRAWN))

        # The answer ends while the bar is hidden; it is there, whole, when the bar returns.
        whole = "".join(pieces)
        self.assertTrue(wait_until(lambda: (bar.answer_text() or "").strip() == whole, timeout=30), bar.answer_text())
        self.press_until_hidden(False)
        self.assertTrue(wait_until(lambda: bar.js(PANEL_DRAWN), timeout=10))
        bar.wait_answer(whole)
        # The shown bar takes clicks again: one on its input focuses it.
        bar.click("[data-chat-input]")
        self.assertTrue(wait_until(lambda: bar.js("return document.activeElement && document.activeElement.hasAttribute('data-chat-input')"),
                                   timeout=10))


if __name__ == "__main__":
    unittest.main()
