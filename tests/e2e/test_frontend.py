"""The front end in the real program: the dashboard shell, the overlay view, and a theme change
in one window reaching the other through the shared local storage."""

import unittest

from harness import HalvoraApp, wait_until

VIEW = "var v = document.querySelector('[data-view]'); return v ? v.getAttribute('data-view') : null"


class FrontendWindows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_dashboard_shows_the_shell_and_the_overlay_its_view(self):
        app = self.app
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", VIEW) == "CallsPage", timeout=10))
        self.assertTrue(app.run_js("dashboard", "return !!document.querySelector('aside[aria-label=Sidebar]')"))
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return document.querySelector('[data-testid=app-version]').textContent") == "(v0.1.9)"))
        self.assertTrue(wait_until(lambda: app.run_js("main", VIEW) == "OverlayBar", timeout=10))
        self.assertFalse(app.run_js("main", "return !!document.querySelector('aside')"))
        # The application store has loaded and written the default window settings.
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return localStorage.getItem('customizable')") is not None))
        self.assertEqual(app.run_js("dashboard", "return getComputedStyle(document.documentElement).getPropertyValue('--cursor-type').trim()"), "default")

    def test_theme_change_in_one_window_reaches_the_other(self):
        app = self.app
        self.assertTrue(wait_until(lambda: app.run_js("main", VIEW) == "OverlayBar", timeout=10))
        self.assertTrue(wait_until(lambda: app.run_js("main", "return document.documentElement.className") == "dark"))
        app.run_js("dashboard", "localStorage.setItem('theme', 'light'); localStorage.setItem('transparency', '0')")
        self.assertTrue(wait_until(lambda: app.run_js("main", "return document.documentElement.className") == "light"))
        self.assertEqual(app.run_js("main", "return document.documentElement.style.getPropertyValue('--opacity')"), "1")
        app.run_js("main", "localStorage.setItem('theme', 'dark')")
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return document.documentElement.className") == "dark"))


if __name__ == "__main__":
    unittest.main()
