"""The bar's shortcut from the moment the dashboard shows its content, in the real program with
real keys: at each of a few fresh starts, Ctrl+\\ is pressed as soon as the dashboard's page area
shows anything (the call list in the first frame, or the first render), and the bar comes up.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_shortcut_at_start.py
"""

import subprocess
import time
import unittest

from harness import HalvoraApp, WebDriverError, find_x_windows, wait_until

OVERLAY_TITLE = "Halvo AI - AI Assistant"
CONTENT_SHOWN = "const m = document.querySelector('#root main'); return !!m && m.childElementCount > 0"


def content_shown(app):
    try:
        return "dashboard" in app.handles() and app.run_js("dashboard", CONTENT_SHOWN) is True
    except (WebDriverError, KeyError, TimeoutError):
        return False


def bar_mapped():
    return any(w.geometry()["mapped"] for w in find_x_windows(OVERLAY_TITLE))


class ShortcutAsTheDashboardShows(unittest.TestCase):
    def test_the_first_press_as_the_content_appears_shows_the_bar(self):
        for start in range(4):
            with self.subTest(start=start), HalvoraApp() as app:
                # As tight a watch as the driver allows: the press follows the content at once.
                self.assertTrue(wait_until(lambda: content_shown(app), timeout=60, interval=0.01))
                subprocess.run(["xdotool", "key", "ctrl+backslash"], check=True)
                pressed_at = time.time()
                self.assertTrue(wait_until(bar_mapped, timeout=20),
                                f"no bar after the press ({time.time() - pressed_at:.1f} s): "
                                f"{app.try_invoke('dashboard', 'get_registered_shortcuts')}")


if __name__ == "__main__":
    unittest.main()
