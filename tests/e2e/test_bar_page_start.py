"""The bar's page loads when the bar is first shown or a shortcut acts on it, not at start;
a shortcut pressed before that page has loaded still acts: its event waits in the back end
until the page listens.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_bar_page_start.py
"""

import json
import subprocess
import unittest

from harness import HalvoraApp, wait_until

ATTACHED = "const b = document.querySelector('[data-attachment-count]'); return b ? b.textContent.trim() : '0'"


def xdotool_keys(shortcut: str) -> str:
    """"ctrl+shift+s" as xdotool names it."""
    names = {"ctrl": "ctrl", "control": "ctrl", "cmdorctrl": "ctrl", "shift": "shift", "alt": "alt", "super": "super"}
    return "+".join(names.get(k.lower(), k.lower()) for k in shortcut.replace(" ", "").split("+"))


class BarPageStartTest(unittest.TestCase):
    def test_a_shortcut_pressed_before_the_bars_page_loads_still_acts(self):
        with HalvoraApp() as app:
            app.wait_for_window("dashboard")
            # The dashboard registers the global shortcuts at start.
            self.assertTrue(wait_until(lambda: app.invoke("dashboard", "get_registered_shortcuts").get("screenshot"),
                                       timeout=30))
            app.run_js("dashboard", "localStorage.setItem('screenshot_config', arguments[0])",
                       json.dumps({"mode": "manual", "autoPrompt": "Describe", "enabled": True}))
            self.assertNotIn("main", app.handles(), "the bar's page loaded before anything asked for it")

            keys = xdotool_keys(app.invoke("dashboard", "get_registered_shortcuts")["screenshot"])
            subprocess.run(["xdotool", "key", keys], check=True)

            # The press loaded the bar's page, and the screenshot it asked for is attached there.
            app.wait_for_window("main", start=False)
            self.assertTrue(wait_until(lambda: app.run_js("main", ATTACHED) == "1", timeout=30),
                            app.run_js("main", ATTACHED))


if __name__ == "__main__":
    unittest.main()
