"""The bar's page loads, hidden, once the dashboard's content is painted: the bar is never
shown for it. A shortcut pressed before that page has loaded still acts: its event waits in
the back end until the page listens.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_bar_page_start.py
"""

import json
import subprocess
import unittest

from harness import HalvoraApp, find_x_windows, wait_until, web_processes

ATTACHED = "const b = document.querySelector('[data-attachment-count]'); return b ? b.textContent.trim() : '0'"


def xdotool_keys(shortcut: str) -> str:
    """"ctrl+shift+s" as xdotool names it."""
    names = {"ctrl": "ctrl", "control": "ctrl", "cmdorctrl": "ctrl", "shift": "shift", "alt": "alt", "super": "super"}
    return "+".join(names.get(k.lower(), k.lower()) for k in shortcut.replace(" ", "").split("+"))


OVERLAY_TITLE = "Halvo AI - AI Assistant"


class BarPageStartTest(unittest.TestCase):
    def test_the_bars_page_loads_hidden_once_the_dashboard_shows_its_content(self):
        with HalvoraApp() as app:
            app.wait_for_window("dashboard")
            # Nothing but the dashboard asks for it.
            app.wait_for_window("main", start=False)
            self.assertFalse(any(w.geometry()["mapped"] for w in find_x_windows(OVERLAY_TITLE)))
            view = "const v = document.querySelector('[data-view]'); return v ? v.getAttribute('data-view') : null"
            self.assertTrue(wait_until(lambda: app.run_js("main", view) == "OverlayBar", timeout=30))
            self.assertEqual(len(web_processes(app.app_pid)), 2)

    def test_a_shortcut_pressed_before_the_bars_page_loads_still_acts(self):
        with HalvoraApp() as app:
            app.wait_for_window("dashboard")
            # The dashboard registers the global shortcuts at start.
            self.assertTrue(wait_until(lambda: app.invoke("dashboard", "get_registered_shortcuts").get("screenshot"),
                                       timeout=30))
            app.run_js("dashboard", "localStorage.setItem('screenshot_config', arguments[0])",
                       json.dumps({"mode": "manual", "autoPrompt": "Describe", "enabled": True}))

            keys = xdotool_keys(app.invoke("dashboard", "get_registered_shortcuts")["screenshot"])
            subprocess.run(["xdotool", "key", keys], check=True)

            # The press came as the bar's page was starting, or before: the screenshot it asked for
            # is attached there.
            app.wait_for_window("main", start=False)
            self.assertTrue(wait_until(lambda: app.run_js("main", ATTACHED) == "1", timeout=30),
                            app.run_js("main", ATTACHED))


if __name__ == "__main__":
    unittest.main()
