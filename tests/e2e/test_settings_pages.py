"""The settings pages in the real program: window-manager state, autostart, a recorded global
shortcut fired by a real key press, the hosted model choice, a provider key in the Secret
Service and the sound server's devices. Run under scripts/with-pulse.sh, scripts/with-keyring.sh
and scripts/with-xvfb.sh --wm."""

import json
import os
import subprocess
import sys
import unittest
import urllib.request
from pathlib import Path

from harness import HalvoraApp, wait_until

ROOT = Path(__file__).resolve().parents[2]
OVERLAY = "Halvo AI - AI Assistant"
DASHBOARD = "Halvo AI - Dashboard"

GO = "history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));"
VIEW = "var v = document.querySelector('[data-view]'); return v ? v.getAttribute('data-view') : null"
CLICK = "var e = document.querySelector(arguments[0]); if (!e) return false; e.click(); return true;"
TEXT = "return document.body.innerText"
TYPE = """var e = document.querySelector(arguments[0]);
var set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
set.call(e, arguments[1]); e.dispatchEvent(new Event('input', {bubbles: true})); return true;"""
CLICK_BUTTON = """var b = [...document.querySelectorAll(arguments[1] || 'button')].find(x => x.textContent.trim() === arguments[0]);
if (!b) return false; b.click(); return true;"""


def go(app, path, view):
    app.run_js("dashboard", GO, path)
    assert wait_until(lambda: app.run_js("dashboard", VIEW) == view, timeout=10), view


def page_has(app, text, timeout=10.0):
    return wait_until(lambda: text in app.run_js("dashboard", TEXT), timeout=timeout)


class FakeService:
    def __enter__(self):
        self.proc = subprocess.Popen([sys.executable, "-u", str(ROOT / "tests/fixtures/fake_service.py")], stdout=subprocess.PIPE, text=True)
        self.base = self.proc.stdout.readline().split()[-1]
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()

    def script(self, path, response):
        req = urllib.request.Request(self.base + "/__control/script", data=json.dumps({"path": path, "response": response}).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
        urllib.request.urlopen(req).read()


class SettingsPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = FakeService().__enter__()
        models = [
            {"provider": "fakeco", "name": "Fake Vision", "id": "fake-1", "model": "fake-model-1", "description": "Sees", "modality": "text+image->text", "isAvailable": True},
            {"provider": "otherco", "name": "Other Text", "id": "other-1", "model": "other-model-1", "description": "Reads", "modality": "text->text", "isAvailable": True},
        ]
        cls.service.script("/api/models", {"status": 200, "headers": [["Content-Type", "application/json"]], "body": json.dumps({"models": models})})
        cls.app = HalvoraApp(env={"APP_ENDPOINT": cls.service.base, "API_ACCESS_KEY": "e2e-key"})
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")
        assert wait_until(lambda: cls.app.run_js("dashboard", "return localStorage.getItem('customizable')") is not None, timeout=10)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.service.__exit__()

    def click(self, selector):
        self.assertTrue(wait_until(lambda: self.app.run_js("dashboard", CLICK, selector), timeout=10), selector)

    def test_window_switches_change_the_overlay_and_autostart(self):
        app = self.app
        app.invoke("dashboard", "open_overlay")
        overlay = app.x_window(OVERLAY)
        wait_until(lambda: overlay.geometry()["mapped"])
        go(app, "/settings", "SettingsPage")

        on_top = "[role=switch][aria-label='Always on top']"
        was = app.run_js("dashboard", f"return document.querySelector(\"{on_top}\").getAttribute('aria-checked')") == "true"
        self.click(on_top)
        self.assertTrue(wait_until(lambda: ("_NET_WM_STATE_ABOVE" in overlay.net_wm_state()) != was))
        self.click(on_top)
        self.assertTrue(wait_until(lambda: ("_NET_WM_STATE_ABOVE" in overlay.net_wm_state()) == was))

        icon = "[role=switch][aria-label='App icon visible']"
        self.assertTrue(page_has(app, "Hide Icon from Dock/Taskbar"))
        self.click(icon)
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_SKIP_TASKBAR" in overlay.net_wm_state()))
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", app.x_window(DASHBOARD).net_wm_state())
        self.click(icon)
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_SKIP_TASKBAR" not in overlay.net_wm_state()))

        entry = Path(os.environ["XDG_CONFIG_HOME"]) / "autostart" / "Halvora.desktop"
        self.assertTrue(wait_until(entry.exists), "the first start switches autostart on")
        self.click("[role=switch][aria-label='Open on Start']")
        self.assertTrue(wait_until(lambda: not entry.exists()))
        self.assertTrue(page_has(app, "Halvo will not launch automatically"))
        self.click("[role=switch][aria-label='Open on Start']")
        self.assertTrue(wait_until(entry.exists))

    def test_recorded_shortcut_is_registered_and_fires(self):
        app = self.app
        go(app, "/shortcuts", "ShortcutsPage")
        self.click("[data-testid=shortcut-toggle_dashboard] button:not([role=switch])")
        self.assertTrue(page_has(app, "Waiting for keys..."))
        # The grabs are suspended, so the press reaches the page instead of any action.
        self.assertTrue(wait_until(lambda: app.invoke("dashboard", "get_registered_shortcuts") == {}))
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return document.hasFocus()")))
        subprocess.run(["xdotool", "key", "ctrl+alt+k"], check=True)
        self.assertTrue(page_has(app, "Ctrl + Alt + K"))
        self.assertTrue(app.run_js("dashboard", CLICK_BUTTON, "Save"))
        self.assertTrue(wait_until(lambda: app.invoke("dashboard", "get_registered_shortcuts").get("toggle_dashboard") == "ctrl+alt+k"))
        self.assertEqual(json.loads(app.run_js("dashboard", "return localStorage.getItem('shortcuts')"))["bindings"]["toggle_dashboard"]["key"], "ctrl+alt+k")

        dash = app.x_window(DASHBOARD)
        self.assertTrue(dash.geometry()["mapped"])
        subprocess.run(["xdotool", "key", "ctrl+alt+k"], check=True)
        self.assertTrue(wait_until(lambda: not dash.geometry()["mapped"], timeout=10))
        subprocess.run(["xdotool", "key", "ctrl+alt+k"], check=True)
        self.assertTrue(wait_until(lambda: dash.geometry()["mapped"], timeout=10))

    def test_hosted_panel_lists_the_service_models_and_stores_the_choice(self):
        app = self.app
        app.run_js("dashboard", GO, "/dashboard")
        self.assertTrue(page_has(app, "Halvora supports 2 models"))
        self.assertTrue(page_has(app, "providers like Fakeco and Otherco."))
        self.click("[data-testid=model-picker]")
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", CLICK_BUTTON.replace("textContent.trim() === arguments[0]", "textContent.includes(arguments[0])"), "Other Text", "[role=option]")))
        self.assertTrue(page_has(app, "This model ONLY accepts text input"))
        settings = app.app_data / "secure_storage.json"
        self.assertTrue(wait_until(lambda: settings.exists() and "other-model-1" in settings.read_text()))
        chosen = json.loads(json.loads(settings.read_text())["selected_Halvora_model"])
        self.assertEqual((chosen["id"], chosen["provider"]), ("other-1", "otherco"))

    @unittest.skipUnless(os.environ.get("HALVORA_TEST_KEYRING"), "needs a Secret Service (scripts/with-keyring.sh)")
    def test_provider_key_lands_in_the_secret_service_only(self):
        app = self.app
        go(app, "/dev-space", "DevSpacePage")
        # Chosen in the other window: the dashboard's store follows the stored selection.
        app.run_js("main", "localStorage.setItem('curl_selected_ai_provider', JSON.stringify({provider: 'openai', variables: {}}))")
        field = "input[aria-label='AI API Key']"
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", f"return !!document.querySelector(\"{field}\")"), timeout=10))
        self.assertEqual(app.run_js("dashboard", f"return document.querySelector(\"{field}\").type"), "password")
        secret = "sk-e2e-9f3c1b7d"
        app.run_js("dashboard", TYPE, field, secret)
        item = "halvora.provider.ai.openai.api_key"

        def looked_up():
            r = subprocess.run(["secret-tool", "lookup", "account", item], capture_output=True, text=True)
            return r.stdout.strip()

        self.assertTrue(wait_until(lambda: looked_up() == secret, timeout=10))
        self.assertTrue(wait_until(lambda: "secrets" in (app.run_js("dashboard", "return localStorage.getItem('curl_selected_ai_provider')") or "")))
        leaks = subprocess.run(["grep", "-rla", secret, app.data_home], capture_output=True, text=True).stdout.split()
        self.assertEqual(leaks, [])

    @unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs a private sound server (scripts/with-pulse.sh)")
    def test_audio_page_lists_the_sound_server_devices(self):
        app = self.app
        inputs = app.invoke("dashboard", "get_input_devices")
        outputs = app.invoke("dashboard", "get_output_devices")
        mic = next(d for d in inputs if d["is_default"])
        sink = next(d for d in outputs if d["is_default"])
        go(app, "/audio", "AudioSettingsPage")
        face = "return (document.querySelector(arguments[0]) || {}).textContent"
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", face, "[data-testid=audio-input-face]") == mic["name"] + " (Default)", timeout=10))
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", face, "[data-testid=audio-output-face]") == sink["name"] + " (Default)"))
        stored = json.loads(app.run_js("dashboard", "return localStorage.getItem('selected_audio_devices')"))
        self.assertEqual(stored, {"input": {"id": mic["id"], "name": mic["name"]}, "output": {"id": sink["id"], "name": sink["name"]}})
        self.assertIn("CI-Sink-44k", [d["name"] for d in outputs])


if __name__ == "__main__":
    unittest.main()
