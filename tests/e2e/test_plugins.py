"""The shell's plugins called from the real pages: the dashboard reaches every plugin it
is granted; a selection window reaches none. Run under scripts/with-keyring.sh and
scripts/with-xvfb.sh --wm."""

import base64
import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

from harness import HalvoraApp, wait_until

ROOT = Path(__file__).resolve().parents[2]
DASHBOARD = "Halvo AI - Dashboard"


class LoopbackHttp:
    def __enter__(self):
        self.proc = subprocess.Popen([sys.executable, "-u", str(ROOT / "tests/fixtures/http_server.py")],
                                     stdout=subprocess.PIPE)
        self.port = int(self.proc.stdout.readline())
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"


class DashboardPlugins(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.http = LoopbackHttp().__enter__()
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.http.__exit__(None, None, None)

    def call(self, command, args=None):
        return self.app.invoke("dashboard", command, args)

    def test_app_information_and_analytics(self):
        self.assertEqual(self.call("plugin:app|name"), "Halvora")
        self.assertEqual(self.call("plugin:app|version"), "0.1.9")
        self.assertEqual(self.call("plugin:app|identifier"), "com.corvane.Halvora")
        config = self.call("plugin:posthog|get_config")
        self.assertEqual(config["apiKey"], "")
        distinct = self.call("plugin:posthog|get_distinct_id")
        self.assertEqual(len(distinct), 32)
        self.assertNotEqual(distinct, Path("/etc/machine-id").read_text().strip() if Path("/etc/machine-id").exists() else "")

    def test_http_request_with_streamed_body(self):
        body = base64.b64encode(b'{"q": 1}').decode()
        rid = self.call("plugin:http|fetch", {"clientConfig": {
            "method": "POST", "url": self.http.url("/echo"), "headers": [["Content-Type", "application/json"]],
            "data": body}})
        head = self.call("plugin:http|fetch_send", {"rid": rid})
        self.assertEqual(head["status"], 200)
        data = b""
        while True:
            piece = self.call("plugin:http|fetch_read_body", {"rid": head["rid"]})
            data += base64.b64decode(piece["data"])
            if piece["done"]:
                break
        import json
        echo = json.loads(data)
        self.assertEqual(echo["method"], "POST")
        self.assertEqual(base64.b64decode(echo["body"]), b'{"q": 1}')
        # The page's fetch-compatible wrapper over the same commands, as the engines use it.
        text = self.app.run_js_async("dashboard", """
            const url = arguments[0];
            (async () => {
              const rid = await window.__HALVORA__.invoke("plugin:http|fetch",
                {clientConfig: {method: "GET", url, headers: [], data: null}});
              const head = await window.__HALVORA__.invoke("plugin:http|fetch_send", {rid});
              return head.status + " " + head.statusText;
            })().then(done, (e) => done("error: " + e.message));
        """, self.http.url("/status/404"))
        self.assertEqual(text, "404 Not Found")

    def test_opener_scope_and_updater_off(self):
        refused = self.app.try_invoke("dashboard", "plugin:opener|open_url", {"url": "file:///etc/passwd"})
        self.assertEqual(refused, {"ok": False, "error": "Not allowed to open url file:///etc/passwd"})
        refused = self.app.try_invoke("dashboard", "plugin:shell|open", {"path": "/usr/bin/xterm"})
        self.assertFalse(refused["ok"])
        # This build configures no update endpoint: there is never an update.
        self.assertIsNone(self.call("plugin:updater|check"))

    def test_autostart_entry(self):
        entry = Path(os.environ["XDG_CONFIG_HOME"]) / "autostart" / "Halvora.desktop"
        self.call("plugin:autostart|enable")
        self.assertTrue(self.call("plugin:autostart|is_enabled"))
        self.assertIn("Exec=", entry.read_text())
        self.call("plugin:autostart|disable")
        self.assertFalse(entry.exists())
        self.assertFalse(self.call("plugin:autostart|is_enabled"))

    def test_credential_store(self):
        if not os.environ.get("HALVORA_TEST_KEYRING"):
            self.skipTest("needs scripts/with-keyring.sh")
        self.call("plugin:keychain|save_item", {"key": "e2e_token", "password": "tok-123"})
        self.assertEqual(self.call("plugin:keychain|get_item", {"key": "e2e_token"}), "tok-123")
        self.call("plugin:keychain|remove_item", {"key": "e2e_token"})
        self.assertIsNone(self.call("plugin:keychain|get_item", {"key": "e2e_token"}))

    def test_window_queries(self):
        self.assertGreater(self.call("plugin:window|scale_factor"), 0)
        self.assertTrue(self.call("plugin:window|is_visible"))
        size = self.call("plugin:window|inner_size")
        self.assertEqual((size["width"], size["height"]), (800, 600))
        primary = self.call("plugin:window|primary_monitor")
        self.assertEqual(primary["size"], {"width": 1920, "height": 1080})
        self.assertEqual(len(self.call("plugin:window|available_monitors")), 1)
        self.assertEqual(self.call("plugin:window|current_monitor")["name"], primary["name"])

    def test_drag_strip_moves_the_dashboard(self):
        dash = self.app.x_window(DASHBOARD)
        before = dash.geometry()
        x, y = before["x"] + 400, before["y"] + 20  # inside the 40 px strip at the top
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        moved = None
        try:
            for step in range(1, 60):
                subprocess.run(["xdotool", "mousemove", str(x + 5 * step), str(y + 3 * step)], check=True)
                g = dash.geometry()
                if g["x"] >= before["x"] + 100:
                    moved = g
                    break
                time.sleep(0.05)
        finally:
            subprocess.run(["xdotool", "mouseup", "1"], check=True)
        self.assertIsNotNone(moved, f"dashboard stayed at {dash.geometry()}")
        self.assertGreater(moved["y"], before["y"])


class SelectionWindowPlugins(unittest.TestCase):
    def test_selection_window_is_refused_every_plugin(self):
        with HalvoraApp() as app:
            app.wait_for_window("dashboard")
            app.user_key()  # a page starts a selection only right after the user's action
            self.assertIsNone(app.invoke("dashboard", "start_screen_capture"))
            app.wait_for_window("capture-overlay-0")
            for command, args in [("plugin:app|version", {}), ("plugin:http|fetch", {"clientConfig": {
                    "method": "GET", "url": "http://127.0.0.1:1/", "headers": [], "data": None}}),
                    ("plugin:opener|open_url", {"url": "https://example.com"}),
                    ("plugin:keychain|get_item", {"key": "k"}), ("plugin:window|start_dragging", {}),
                    ("plugin:autostart|is_enabled", {})]:
                r = app.try_invoke("capture-overlay-0", command, args)
                self.assertEqual(r, {"ok": False,
                                     "error": f"Command {command} not allowed for window capture-overlay-0"})
            app.invoke("dashboard", "close_overlay_window")  # closing from its own page would end the call


if __name__ == "__main__":
    unittest.main()
