"""A second copy of the real program finds every global shortcut taken by the first: its dashboard
names the keys and why in a notice, which stays until a real click dismisses it."""

import subprocess
import unittest

from harness import HalvoraApp, XWindow, wait_until
from overlay_helpers import sh

NOTICE = "[data-testid=shortcut-failure-notice]"
TEXT = f"const n = document.querySelector('{NOTICE}'); return n ? n.innerText : null"


def dashboard_of(app):
    """The dashboard X window of one program run (both runs' dashboards share a title)."""
    def find():
        r = subprocess.run(["xdotool", "search", "--pid", str(app.app_pid), "--name", "^Halvo AI - Dashboard$"],
                           capture_output=True, text=True)
        return r.stdout.split()
    ids = wait_until(find, timeout=10)
    assert ids, "no dashboard window"
    return XWindow(ids[-1])


class SecondCopy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.first = HalvoraApp()
        cls.first.start()
        cls.first.wait_for_window("dashboard")
        # The first copy's dashboard registers the shortcuts as it starts.
        assert wait_until(lambda: cls.first.try_invoke("dashboard", "check_shortcuts_registered").get("value") is True,
                          timeout=30)
        cls.second = HalvoraApp()
        cls.second.start()
        cls.second.wait_for_window("dashboard")

    @classmethod
    def tearDownClass(cls):
        cls.second.stop()
        cls.first.stop()

    def test_the_second_copy_names_the_taken_keys_until_the_user_dismisses_the_notice(self):
        app = self.second
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", TEXT), timeout=30), "no notice")
        text = app.run_js("dashboard", TEXT)
        self.assertIn("Some shortcuts could not be registered", text)
        self.assertIn("The key combination is taken by another application:", text)
        for entry in ("Toggle Dashboard (Ctrl + Shift + D)", "Toggle Window (Ctrl + Backslash)", "Screenshot (Ctrl + Shift + S)",
                      "Move Window (Ctrl + Up, Ctrl + Down, Ctrl + Left, Ctrl + Right)"):
            self.assertIn(entry, text)
        self.assertFalse(app.try_invoke("dashboard", "check_shortcuts_registered")["value"])
        # The first copy keeps its keys: its dashboard shows no notice.
        self.assertIsNone(self.first.run_js("dashboard", TEXT))

        # It stays while the user works on; a real click on its close button dismisses it.
        window = dashboard_of(app)
        sh("windowactivate", "--sync", str(int(window.id, 0)))
        r = app.run_js("dashboard", "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                                    " return [r.x + r.width / 2, r.y + r.height / 2]", f"{NOTICE} button[aria-label=Dismiss]")
        g = window.geometry()
        sh("mousemove", "--sync", int(g["x"] + r[0]), int(g["y"] + r[1]))
        sh("click", 1)
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", TEXT) is None, timeout=10))


if __name__ == "__main__":
    unittest.main()
