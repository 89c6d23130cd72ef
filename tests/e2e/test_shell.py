"""The shell for real: windows, bridge, grants, assets, storage, exit."""

import os
import stat
import subprocess
import tempfile
import unittest

from harness import HalvoraApp, default_binary, wait_until

DASHBOARD = "Halvo AI - Dashboard"
OVERLAY = "Halvo AI - AI Assistant"


class ShellWindows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_start_up_state(self):
        app = self.app
        dash = app.x_window(DASHBOARD)
        g = dash.geometry()
        self.assertTrue(g["mapped"])
        self.assertEqual((g["width"], g["height"]), (800, 600))
        self.assertEqual(app.run_js("dashboard", "return location.pathname"), "/chats")
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return document.hasFocus()")))
        # The overlay exists but is hidden; GTK creates its X window only when shown.
        self.assertEqual(app.run_js("main", "return location.pathname"), "/")
        self.assertEqual(app.run_js("main", "return document.visibilityState"), "hidden")
        app.open_overlay()
        overlay = app.x_window(OVERLAY)
        g = wait_until(lambda: overlay.geometry() if overlay.geometry()["mapped"] else None)
        self.assertEqual((g["x"], g["y"], g["width"], g["height"]), ((1920 - 600) // 2, 54, 600, 54))
        # libcurl and libpulse (and their trees) are loaded on first use, not at start.
        with open(f"/proc/{app.app_pid}/maps") as maps:
            loaded = maps.read()
        for library in ("libcurl.so", "libssl.so", "libpulse.so", "libsndfile.so"):
            self.assertNotIn(library, loaded)

    def test_window_commands(self):
        app = self.app
        app.open_overlay()
        overlay = app.x_window(OVERLAY)
        wait_until(lambda: overlay.geometry()["mapped"])
        start = overlay.geometry()
        app.invoke("dashboard", "move_window", {"direction": "down", "step": 30})
        self.assertTrue(wait_until(lambda: overlay.geometry()["y"] == start["y"] + 30))
        app.invoke("dashboard", "move_window", {"direction": "left", "step": -20})
        self.assertTrue(wait_until(lambda: overlay.geometry()["x"] == start["x"] + 20))
        self.assertEqual(app.try_invoke("dashboard", "move_window", {"direction": "UP", "step": 1}),
                         {"ok": False, "error": "Invalid direction: UP"})

        app.invoke("dashboard", "set_always_on_top", {"enabled": True})
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_ABOVE" in overlay.net_wm_state()))
        app.invoke("dashboard", "set_always_on_top", {"enabled": False})
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_ABOVE" not in overlay.net_wm_state()))
        app.invoke("dashboard", "set_app_icon_visibility", {"visible": True})
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_SKIP_TASKBAR" not in overlay.net_wm_state()))
        app.invoke("dashboard", "set_app_icon_visibility", {"visible": False})

        app.invoke("main", "set_window_height", {"height": 300})
        self.assertTrue(wait_until(lambda: overlay.geometry()["height"] == 300))
        app.invoke("main", "set_window_height", {"height": 54})
        self.assertTrue(wait_until(lambda: overlay.geometry()["height"] == 54))
        self.assertEqual(overlay.geometry()["width"], 600)

    def test_toggle_and_close_hide_keep_the_page(self):
        app = self.app
        dash = app.x_window(DASHBOARD)
        app.run_js("dashboard", "window.__kept = 'still here'")
        app.invoke("main", "toggle_dashboard")
        self.assertTrue(wait_until(lambda: not dash.geometry()["mapped"]))
        # Shown again as the user does: a page may show it only right after the user's action.
        app.show_dashboard()
        # The title bar's close button (WM_DELETE_WINDOW through the window manager) only hides it.
        subprocess.run(["wmctrl", "-c", DASHBOARD], check=True)
        self.assertTrue(wait_until(lambda: not dash.geometry()["mapped"]))
        app.show_dashboard()
        self.assertEqual(app.run_js("dashboard", "return window.__kept"), "still here")

    def test_bridge_rejections_and_grants(self):
        app = self.app
        self.assertEqual(app.invoke("dashboard", "get_app_version"), "0.1.9")
        cases = [
            ("capture_screenshot", {}, "Command capture_screenshot not found"),
            ("Get_app_version", {}, "Command Get_app_version not found"),
            ("get_app_version ", {}, "Command get_app_version  not found"),
            ("move_window", {"direction": "up"},
             "invalid args `step` for command `move_window`: command move_window missing required key step"),
            ("set_always_on_top", {"enabled": "yes"},
             "invalid args `enabled` for command `set_always_on_top`: invalid type: string \"yes\", expected a boolean"),
            ("set_window_height", {"height": 600.5},
             "invalid args `height` for command `set_window_height`: invalid type: floating point `600.5`, expected u32"),
            ("plugin:window|hide", {}, "Command plugin:window|hide not allowed for window dashboard"),
        ]
        for name, args, text in cases:
            with self.subTest(name=name):
                self.assertEqual(app.try_invoke("dashboard", name, args), {"ok": False, "error": text})
        # A value that JSON cannot hold rejects the call's promise, as every other failure does.
        self.assertEqual(app.run_js_async("dashboard", """
            try {
              window.__HALVORA__.invoke('get_app_version', {n: 1n})
                .then(() => done('resolved'), (e) => done(e instanceof Error ? 'rejected' : 'not an Error'));
            } catch (e) { done('threw'); }"""), "rejected")
        # Plugin commands granted to the application's windows go through.
        app.listen("main", "e2e-ping")
        app.invoke("dashboard", "plugin:event|emit", {"event": "e2e-ping", "payload": {"n": 1, "s": "é\u2028"}})
        self.assertEqual(app.wait_for_events("main", "e2e-ping"), [{"n": 1, "s": "é\u2028"}])

    def test_navigation_away_is_refused(self):
        app = self.app
        # A followed link asks for the decision at once, and a bridge call made after it is
        # answered after it: by then an allowed navigation would have asked the page to unload.
        leaving = app.run_js_async("dashboard", """
            window.__marker = 1;
            window.__leaving = false;
            addEventListener('beforeunload', () => { window.__leaving = true; });
            const a = document.createElement('a');
            a.href = 'http://127.0.0.1:9/elsewhere';
            document.body.appendChild(a);
            a.click();
            window.__HALVORA__.invoke('get_app_version').then(() => done(window.__leaving), (e) => done(String(e)));""")
        self.assertIs(leaving, False)
        self.assertEqual(app.run_js("dashboard", "return location.origin + ':' + window.__marker"), "app://localhost:1")

    def test_assets_and_shared_storage(self):
        app = self.app
        # "/chats" is no file of the front end: the page is index.html with the app in it.
        self.assertTrue(app.run_js("dashboard", "return !!document.querySelector('script[type=module]')"))
        ok = app.run_js_async("dashboard", "fetch('/no/such/route').then(r => r.text()).then(t => done(t.includes('<html')))")
        self.assertTrue(ok)
        app.run_js("main", "window.__seen = []; addEventListener('storage', e => window.__seen.push([e.key, e.newValue]))")
        app.run_js("dashboard", "localStorage.setItem('e2e-shared', 'from the dashboard')")
        # The two pages live in separate web processes; the value reaches the other one asynchronously.
        self.assertTrue(wait_until(
            lambda: app.run_js("main", "return localStorage.getItem('e2e-shared')") == "from the dashboard", timeout=10))
        self.assertTrue(wait_until(lambda: ["e2e-shared", "from the dashboard"] in app.run_js("main", "return window.__seen")))


class ShellExit(unittest.TestCase):
    def test_exit_app_ends_with_code_zero(self):
        tmp = tempfile.mkdtemp()
        code_file = os.path.join(tmp, "code")
        wrapper = os.path.join(tmp, "halvora-wrapper")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\n"{default_binary()}" "$@"\necho $? > "{code_file}"\n')
        os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IEXEC)
        app = HalvoraApp(binary=wrapper)
        try:
            app.start()
            app.wait_for_window("dashboard")
            app.run_js("dashboard", "setTimeout(() => window.__HALVORA__.invoke('exit_app', {}), 100)")
            def code():
                if not os.path.exists(code_file):
                    return ""
                with open(code_file) as f:
                    return f.read().strip()
            self.assertTrue(wait_until(code, 10))
            self.assertEqual(code(), "0")
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main()
