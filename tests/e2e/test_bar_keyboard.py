"""Where the keyboard goes when the bar hides or shows, in the real program with real keys: the
user types in a window of another program, Ctrl+\\ shows the bar and the keys land in its input;
whatever hides the bar then (Ctrl+\\, Alt+F4, another page's event), the keys typed next reach
that window again and never the hidden bar. "Open in Overlay" after such a hide shows the bar
and the keys typed next land in its input, without a click.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_bar_keyboard.py
"""

import unittest

from harness import wait_until
from key_recorder import KeyRecorder
from overlay_helpers import COUNT_INPUT, KEYS, ShownBar, sh

HIDDEN = "return document.querySelector('[data-view=OverlayBar]').getAttribute('data-hidden')"
INPUT_VALUE = "return document.querySelector('[data-chat-input]').value"
INPUT_FOCUSED = ("return document.hasFocus() && !!document.activeElement"
                 " && document.activeElement.hasAttribute('data-chat-input')")


class KeyboardAroundTheBar(ShownBar, unittest.TestCase):
    def setUp(self):
        self.recorder = KeyRecorder()
        self.addCleanup(self.recorder.stop)
        # Each case starts with the bar hidden by its shortcut, whatever the last one left: shown
        # from the dashboard, then hidden.
        self.app.open_overlay()
        self.assertTrue(wait_until(lambda: not self.hidden(), timeout=10))
        sh("key", "ctrl+backslash")
        self.assertTrue(wait_until(self.hidden, timeout=10))

    def hidden(self):
        return self.bar.js(HIDDEN) == "true"

    def typed_into_the_recorder(self, text):
        before = self.recorder.typed()
        sh("type", "--delay", 20, text)
        self.assertTrue(wait_until(lambda: self.recorder.typed() == before + text, timeout=10),
                        (before, self.recorder.typed()))

    def typed_into_the_bar(self, text):
        before = self.bar.js(INPUT_VALUE)
        sh("type", "--delay", 20, text)
        self.assertTrue(wait_until(lambda: self.bar.js(INPUT_VALUE) == before + text, timeout=10), self.bar.js(INPUT_VALUE))

    def user_types_then_opens_the_bar(self):
        """The user types in the recorder, then shows the bar by its shortcut and types in it."""
        sh("windowactivate", "--sync", int(self.recorder.window.id, 0))
        self.assertTrue(wait_until(self.recorder.has_focus, timeout=10))
        self.typed_into_the_recorder("ab")
        sh("key", "ctrl+backslash")
        self.assertTrue(wait_until(lambda: not self.hidden(), timeout=10))
        # The shortcut gives the bar the keyboard and its input the keys, with no click.
        self.assertTrue(wait_until(lambda: self.bar.js(INPUT_FOCUSED), timeout=10))
        self.typed_into_the_bar("cd")
        self.in_the_bar = self.bar.js(INPUT_VALUE)

    def keys_after_the_hide_reach_the_recorder(self):
        self.assertTrue(wait_until(self.hidden, timeout=10))
        self.bar.js(COUNT_INPUT)
        self.assertTrue(wait_until(self.recorder.has_focus, timeout=10), sh("getwindowfocus"))
        self.typed_into_the_recorder("ef")
        self.assertEqual(self.bar.js(KEYS), 0)
        self.assertEqual(self.bar.js(INPUT_VALUE), self.in_the_bar)

    def test_hidden_by_its_shortcut(self):
        self.user_types_then_opens_the_bar()
        sh("key", "ctrl+backslash")
        self.keys_after_the_hide_reach_the_recorder()

    def test_closed_by_the_window_manager_then_opened_from_the_dashboard(self):
        self.user_types_then_opens_the_bar()
        sh("key", "alt+F4")
        self.keys_after_the_hide_reach_the_recorder()

        # "Open in Overlay" (the dashboard's command) shows the bar whatever hid it, and the keys
        # typed next land in its input.
        self.app.open_overlay()
        self.assertTrue(wait_until(lambda: not self.hidden(), timeout=10), self.bar.js(HIDDEN))
        self.assertTrue(wait_until(lambda: self.bar.js(INPUT_FOCUSED), timeout=10))
        self.typed_into_the_bar("gh")
        self.assertEqual(self.recorder.typed(), "abef")
        self.assertEqual(self.bar.js(INPUT_VALUE), self.in_the_bar + "gh")

    def test_the_window_left_for_the_bar_last_gets_the_keys(self):
        """At one window, Ctrl+\\; a click into another window, a click back into the bar, Ctrl+\\:
        the keys go to the window the user came back from, each time."""
        second = KeyRecorder(title="halvora-e2e-keys-2", geometry="320x200+400+720")
        self.addCleanup(second.stop)
        self.user_types_then_opens_the_bar()
        for round_ in range(6):
            g = second.window.geometry()
            sh("mousemove", "--sync", g["x"] + g["width"] // 2, g["y"] + g["height"] // 2)
            sh("click", 1)
            self.assertTrue(wait_until(second.has_focus, timeout=10), (round_, sh("getwindowfocus")))
            self.bar.click("[data-chat-input]")
            self.assertTrue(wait_until(lambda: self.bar.js(INPUT_FOCUSED), timeout=10), round_)
            sh("key", "ctrl+backslash")
            self.assertTrue(wait_until(self.hidden, timeout=10), round_)
            self.assertTrue(wait_until(second.has_focus, timeout=10), (round_, sh("getwindowfocus")))
            before = second.typed()
            sh("type", "--delay", 20, "x")
            self.assertTrue(wait_until(lambda: second.typed() == before + "x", timeout=10), (round_, second.typed()))
            sh("key", "ctrl+backslash")
            self.assertTrue(wait_until(lambda: not self.hidden(), timeout=10), round_)
            self.assertTrue(wait_until(lambda: self.bar.js(INPUT_FOCUSED), timeout=10), round_)
        self.assertEqual(self.recorder.typed(), "ab")

    def test_hidden_by_another_pages_event(self):
        self.user_types_then_opens_the_bar()
        self.app.invoke("dashboard", "plugin:event|emit_to",
                        {"target": "main", "event": "toggle-window-visibility", "payload": False})
        self.keys_after_the_hide_reach_the_recorder()


if __name__ == "__main__":
    unittest.main()
