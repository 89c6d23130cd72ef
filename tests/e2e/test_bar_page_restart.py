"""The bar's page starting again under a bar that stays where the user left it, in the real program
with real clicks and keys: reloaded while the bar shows, its input takes the keys typed after a
click into it; killed (its web process) while the bar is hidden, the page that comes back draws no
bar, and one press of the bar's shortcut shows it.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_bar_page_restart.py
"""

import subprocess
import time
import unittest

from harness import HalvoraApp, WebDriverError, wait_until
from overlay_helpers import BAR_HIDDEN, VIEW, Overlay, ShownBar, sh
from test_bar_first_show import HIDDEN, kill_the_bars_web_process
from test_shortcut_at_start import content_shown


class BarPageReloadedWhileShown(ShownBar, unittest.TestCase):
    def test_keys_typed_after_a_click_into_the_input_land_in_it(self):
        self.bar.ask("before the reload")
        self.bar.js("window.__beforeReload = true; location.reload()")

        def reloaded():
            try:
                return self.bar.js("return !window.__beforeReload") and self.bar.js(VIEW) == "OverlayBar"
            except WebDriverError:
                return False

        self.assertTrue(wait_until(reloaded, timeout=15))
        self.assertEqual(self.bar.js(BAR_HIDDEN), "false")
        # ask() clicks into the input and types: every key must land in it.
        self.bar.ask("after the reload")


def bar_hidden(app):
    """The bar's page's word on its content, once it has drawn it."""
    try:
        return app.run_js("main", HIDDEN) if "main" in app.handles() else None
    except WebDriverError:
        return None


def screen_area(g):
    """The screen's pixels (RGB) in the rectangle `g`, as the user sees them."""
    return subprocess.run(["import", "-window", "root", "-crop", f"{g['width']}x{g['height']}+{g['x']}+{g['y']}",
                           "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout


def alike(a, b):
    """Whether two pictures of one area agree in nine pixels of ten."""
    pixels = len(a) // 3
    same = sum(a[i:i + 3] == b[i:i + 3] for i in range(0, len(a), 3))
    return len(a) == len(b) and same >= 0.9 * pixels


class BarPageKilledWhileHidden(unittest.TestCase):
    def test_the_page_that_comes_back_draws_no_bar_until_it_is_shown(self):
        # The driver ends its session when a page crashes: the screen is watched from outside.
        with HalvoraApp() as app:
            self.assertTrue(wait_until(lambda: content_shown(app), timeout=60))
            bar = Overlay(app)
            sh("key", "ctrl+backslash")
            self.assertTrue(wait_until(lambda: bar_hidden(app) == "false", timeout=30))
            x = bar.window().geometry()
            row = {"x": x["x"], "y": x["y"], "width": x["width"], "height": 54}
            self.assertTrue(wait_until(lambda: bar.js("return !!document.querySelector('[data-chat-input]')"), timeout=15))
            time.sleep(0.5)  # the first paint of the card
            shown = screen_area(row)
            sh("key", "ctrl+backslash")
            self.assertTrue(wait_until(lambda: bar_hidden(app) == "true", timeout=15))
            self.assertTrue(wait_until(lambda: not alike(screen_area(row), shown), timeout=10), "the hidden bar still shows")

            kill_the_bars_web_process(self, app)
            # The new page has loaded and drawn, if it draws, well within this.
            deadline = time.monotonic() + 8
            while time.monotonic() < deadline:
                self.assertFalse(alike(screen_area(row), shown), "the page that came back drew the hidden bar")
                time.sleep(0.2)

            # The program counts the bar hidden, as the user sees it: one press shows it.
            sh("key", "ctrl+backslash")
            self.assertTrue(wait_until(lambda: alike(screen_area(row), shown), timeout=30), "the bar did not show")


if __name__ == "__main__":
    unittest.main()
