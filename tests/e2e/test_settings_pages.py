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


def page_has(app, text, timeout=10.0, window="dashboard"):
    return wait_until(lambda: text in app.run_js(window, TEXT), timeout=timeout)


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def secret_lookup(item):
    return subprocess.run(["secret-tool", "lookup", "account", item], capture_output=True, text=True).stdout.strip()


RECT = "var e = document.querySelector(arguments[0]); if (!e) return null; var r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"
OPTION_RECT = """var o = [...document.querySelectorAll('[role=option]')].find(x => x.textContent.trim() === arguments[0]);
if (!o) return null; o.scrollIntoView({block: 'nearest'}); var r = o.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"""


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

    def pointer_click(self, script, *args, window="dashboard", title=DASHBOARD):
        """A real click at the centre of what `script` finds in the window."""
        found = []
        self.assertTrue(wait_until(lambda: found.append(self.app.run_js(window, script, *args)) or found[-1], timeout=10), args)
        g = self.app.x_window(title).geometry()
        xdotool("mousemove", "--sync", int(g["x"] + found[-1][0]), int(g["y"] + found[-1][1]))
        xdotool("click", 1)

    def pick_ai_provider(self, label):
        self.pointer_click(RECT, "[role=combobox][aria-label='Select AI Provider']")
        self.pointer_click(OPTION_RECT, label)
        self.assertTrue(wait_until(lambda: label in self.app.run_js("dashboard", "return document.querySelector(\"[role=combobox][aria-label='Select AI Provider']\").textContent")), label)

    def test_closing_the_dashboard_with_the_recorder_open_gives_the_shortcuts_back(self):
        app = self.app
        dash = app.x_window(DASHBOARD)
        xdotool("windowactivate", "--sync", int(dash.id, 0))
        go(app, "/shortcuts", "ShortcutsPage")
        key = app.invoke("dashboard", "get_registered_shortcuts").get("toggle_dashboard")
        self.assertTrue(key)
        self.pointer_click(RECT, "[data-testid=shortcut-toggle_dashboard] button:not([role=switch])")
        self.assertTrue(page_has(app, "Waiting for keys..."))
        self.assertTrue(wait_until(lambda: app.invoke("dashboard", "get_registered_shortcuts") == {}))
        # The window manager's close: the dashboard is only hidden and the page stays mounted.
        subprocess.run(["wmctrl", "-c", DASHBOARD], check=True)
        self.assertTrue(wait_until(lambda: not dash.geometry()["mapped"], timeout=10))
        self.assertTrue(wait_until(lambda: app.invoke("dashboard", "get_registered_shortcuts").get("toggle_dashboard") == key, timeout=10))
        xdotool("key", key)
        self.assertTrue(wait_until(lambda: dash.geometry()["mapped"], timeout=10), "the shortcut brings the dashboard back")
        self.assertFalse(app.run_js("dashboard", "return !!document.querySelector('[data-testid=shortcut-recorder]')"))

    @unittest.skipUnless(os.environ.get("HALVORA_TEST_KEYRING"), "needs a Secret Service (scripts/with-keyring.sh)")
    def test_a_key_left_behind_by_a_provider_switch_is_never_sent(self):
        app = self.app
        endpoint = self.service.base + "/v1/chat/completions"
        body = {"stream": True, "messages": [{"role": "user", "content": "{{TEXT}}"}]}
        curl = f"curl {endpoint} -H 'Content-Type: application/json' -H 'Authorization: Bearer {{{{API_KEY}}}}' -d '{json.dumps(body)}'"
        providers = [{"id": "loop", "curl": curl, "responseContentPath": "choices[0].message.content", "streaming": True}]
        # Written by the other window, so the dashboard's store hears of it.
        app.run_js("main", "localStorage.setItem('curl_custom_ai_providers', arguments[0])", json.dumps(providers))
        dash = app.x_window(DASHBOARD)
        if not dash.geometry()["mapped"]:
            app.show_dashboard()
        xdotool("windowactivate", "--sync", int(dash.id, 0))
        go(app, "/dev-space", "DevSpacePage")
        item = "halvora.provider.ai.loop.api_key"
        field = "input[aria-label='AI API Key']"

        self.pick_ai_provider(endpoint)
        self.pointer_click(RECT, field)
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return document.activeElement && document.activeElement.matches(arguments[0])", field)))
        xdotool("type", "--delay", 20, "sk-OLD")
        self.assertTrue(wait_until(lambda: secret_lookup(item) == "sk-OLD", timeout=10))

        self.pick_ai_provider("groq")
        self.assertTrue(wait_until(lambda: secret_lookup(item) == "", timeout=10), "the switch removes the old provider's key")
        self.pick_ai_provider(endpoint)
        self.assertEqual(app.run_js("dashboard", f"return document.querySelector(\"{field}\").value"), "")
        self.assertTrue(app.run_js("dashboard", "var b = document.querySelector('button[title=\"Submit API Key\"]'); return !!b && b.disabled"))

        before = [r for r in self.requests() if r["path"] == "/v1/chat/completions"]
        app.open_overlay()
        overlay = app.x_window(OVERLAY)
        self.assertTrue(wait_until(lambda: overlay.geometry()["mapped"], timeout=10))
        xdotool("windowactivate", "--sync", int(overlay.id, 0))
        self.pointer_click(RECT, "[data-chat-input]", window="main", title=OVERLAY)
        self.assertTrue(wait_until(lambda: app.run_js("main", "return document.activeElement && document.activeElement.hasAttribute('data-chat-input')")))
        xdotool("type", "--delay", 20, "Who pays?")
        xdotool("key", "Return")
        self.assertTrue(page_has(app, "Missing required variable: api_key", window="main", timeout=15))
        sent = [r for r in self.requests() if r["path"] == "/v1/chat/completions"]
        self.assertEqual(sent, before)
        self.assertNotIn("sk-OLD", json.dumps(self.requests()))

    def test_a_saved_speech_provider_whose_line_the_parser_refuses_is_listed_edited_and_deleted(self):
        app = self.app
        # Unclosed quotes: no curl parser takes these lines.
        refused = ["curl 'https://stt.example/v1 -F file={{AUDIO}}", 'curl "https://other.example/v1 -F file={{AUDIO}}']
        saved = [{"curl": c, "streaming": False, "responseContentPath": "text", "id": f"custom-stt-{i + 1}", "isCustom": True} for i, c in enumerate(refused)]
        keys = ("curl_custom_speech_providers", "curl_selected_stt_provider")
        self.addCleanup(lambda: [app.run_js("main", "localStorage.removeItem(arguments[0])", k) for k in keys])
        # Written by the other window, so the dashboard's store hears of it.
        app.run_js("main", "localStorage.setItem(arguments[0], arguments[1])", keys[0], json.dumps(saved))
        app.run_js("main", "localStorage.setItem(arguments[0], arguments[1])", keys[1], json.dumps({"provider": "custom-stt-1", "variables": {}}))
        go(app, "/dev-space", "DevSpacePage")
        rows = "return [...document.querySelectorAll('[data-testid=custom-stt-row]')].map(r => r.innerText)"
        self.assertTrue(wait_until(lambda: len(app.run_js("dashboard", rows)) == 2, timeout=10), app.run_js("dashboard", rows))
        for row in app.run_js("dashboard", rows):
            self.assertIn("Invalid curl command", row)
            self.assertIn("Response Path: text", row)
        notice = "var n = document.querySelector('[data-testid=unusable-STT]'); return n ? n.innerText : null"
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", notice) is not None, timeout=10))
        said = app.run_js("dashboard", notice)
        self.assertIn("The selected custom provider can no longer be used", said)
        reason = said.split("“", 1)[1].split("”", 1)[0]
        self.assertTrue(reason.strip())

        in_row = "document.querySelectorAll('[data-testid=custom-stt-row]')[arguments[0]].querySelector(arguments[1]).click(); return true"
        app.run_js("dashboard", in_row, 0, "button[title='Edit Provider']")
        form = "var f = document.querySelector('[data-testid=custom-stt-form]'); return f ? f.innerText : ''"
        self.assertTrue(wait_until(lambda: "Edit STT Provider" in app.run_js("dashboard", form), timeout=10))
        self.assertEqual(app.run_js("dashboard", "return document.querySelector('#stt-curl').value"), refused[0])
        self.assertIn(reason, app.run_js("dashboard", form))
        mend = """var e = document.querySelector('#stt-curl');
Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(e, arguments[0]);
e.dispatchEvent(new Event('input', {bubbles: true})); return true;"""
        app.run_js("dashboard", mend, "curl https://stt.example/v1 -F file={{AUDIO}}")
        # The refusal went with the mended line: the button offers the update again.
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", CLICK_BUTTON, "Update Provider"), timeout=10))
        self.assertTrue(wait_until(lambda: "https://stt.example/v1" in app.run_js("dashboard", rows)[0], timeout=10), app.run_js("dashboard", rows))
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", notice) is None, timeout=10))

        app.run_js("dashboard", in_row, 1, "button[title='Delete Provider']")
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", CLICK_BUTTON, "Delete", "[role=dialog] button"), timeout=10))
        self.assertTrue(wait_until(lambda: len(app.run_js("dashboard", rows)) == 1, timeout=10), app.run_js("dashboard", rows))
        left = json.loads(app.run_js("dashboard", "return localStorage.getItem(arguments[0])", keys[0]))
        self.assertEqual([p["id"] for p in left], ["custom-stt-1"])

    def requests(self):
        with urllib.request.urlopen(self.service.base + "/__control/requests", timeout=10) as r:
            return json.loads(r.read() or b"null")

    def test_window_switches_change_the_overlay_and_autostart(self):
        app = self.app
        app.open_overlay()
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
        # Shift alone would take that key from every program: refused, and the page says why.
        subprocess.run(["xdotool", "key", "shift+a"], check=True)
        self.assertTrue(page_has(app, "Shift alone is not enough: add Cmd/Ctrl or Alt"))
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
