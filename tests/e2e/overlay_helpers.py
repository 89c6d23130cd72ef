"""Shared steps of the overlay journeys: the loopback fake service, a provider that points at it,
and real pointer and keyboard input through xdotool."""

import base64
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import urllib.request
from pathlib import Path

from harness import HalvoraApp, WebDriverError, find_x_windows, wait_until

ROOT = Path(__file__).resolve().parents[2]
OVERLAY_TITLE = "Halvo AI - AI Assistant"
# A call's start: the page stops any capture first (half a second), then the program gives the
# sound server up to 5 s to answer and 5 s more to open the stream; a loaded machine adds to that.
CAPTURE_START_BOUND = 30
VIEW = "var v = document.querySelector('[data-view]'); return v ? v.getAttribute('data-view') : null"


class FakeService:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, str(ROOT / "tests/fixtures/fake_service.py")], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        assert line.startswith("listening "), line
        self.base = line.split(" ", 1)[1]

    def control(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + "/__control/" + path, data=data, method="GET" if data is None else "POST")
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read() or b"null")

    def script_chat(self, texts, delay_ms=0, end_gate=None):
        """The next chat answer, streamed: `texts` with `delay_ms` before each; with `end_gate`, the
        stream ends only once that gate is opened (an answer whole on screen before its stream is over)."""
        pieces = [{"data": "data: " + json.dumps({"choices": [{"delta": {"content": t}}]}) + "\n\n", "delay_ms": delay_ms} for t in texts]
        pieces.append({"data": "data: [DONE]\n\n", **({"after_gate": end_gate} if end_gate else {})})
        self.control("script", {"path": "/v1/chat/completions", "response": {"headers": [["Content-Type", "text/event-stream"]], "pieces": pieces}})

    def open_gate(self, name):
        self.control("open", {"gate": name})

    def chat_requests(self):
        return [r for r in self.control("requests") if r["path"] == "/v1/chat/completions"]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def provider_settings(base):
    """Local-storage entries that select a streaming provider at the fake's chat endpoint."""
    body = {"stream": True, "messages": [{"role": "user", "content": [
        {"type": "text", "text": "{{TEXT}}"},
        {"type": "image_url", "image_url": {"url": "data:image/png;base64,{{IMAGE}}"}}]}]}
    curl = f"curl {base}/v1/chat/completions -H 'Content-Type: application/json' -d '{json.dumps(body)}'"
    return {
        "curl_custom_ai_providers": json.dumps([{"id": "loop", "name": "Loopback", "curl": curl,
                                                 "responseContentPath": "choices[0].message.content", "streaming": True}]),
        "curl_selected_ai_provider": json.dumps({"provider": "loop", "variables": {}}),
        "supports_images": "true",
    }


def request_body(req):
    return json.loads(base64.b64decode(req["body_b64"]))


def sh(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True).stdout


class Overlay:
    """The overlay window driven like a user: pointer moves, clicks and key presses."""

    def __init__(self, app: HalvoraApp):
        self.app = app

    def js(self, script, *args):
        return self.app.run_js("main", script, *args)

    def show(self):
        self.app.open_overlay()
        assert wait_until(lambda: find_x_windows(OVERLAY_TITLE) and find_x_windows(OVERLAY_TITLE)[-1].geometry()["mapped"], timeout=10)
        win = self.window()
        sh("windowactivate", "--sync", str(int(win.id, 0)))

    def window(self):
        return self.app.x_window(OVERLAY_TITLE)

    def height(self):
        return self.window().geometry()["height"]

    def screen_point(self, css):
        r = self.js("const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]", css)
        g = self.window().geometry()
        return int(g["x"] + r[0]), int(g["y"] + r[1])

    def click(self, css):
        x, y = self.screen_point(css)
        sh("mousemove", "--sync", x, y)
        sh("click", 1)

    def ask(self, question):
        focused = lambda: self.js("return document.activeElement && document.activeElement.hasAttribute('data-chat-input')")
        # The input may have the focus before the click: wait for the click itself. The page gets
        # pointer and key events through separate queues, so on a loaded machine a click still on
        # its way would put the caret at its point in the middle of the keys typed next.
        arm = ("window.__e2eClicked = false; document.querySelector('[data-chat-input]')"
               ".addEventListener('mouseup', () => { window.__e2eClicked = true; }, {once: true})")
        clicked = lambda: self.js("return window.__e2eClicked === true")
        # On a loaded machine the first click can land before the window manager has settled the bar.
        for _ in range(3):
            self.js(arm)
            self.click("[data-chat-input]")
            if wait_until(lambda: clicked() and focused(), timeout=5):
                break
        assert clicked() and focused()
        sh("type", "--delay", 15, question)
        value = lambda: self.js("return document.querySelector('[data-chat-input]').value")
        assert wait_until(lambda: value() == question, timeout=10), self.where_the_keys_went(value())
        sh("key", "Return")

    def where_the_keys_went(self, value):
        ask = lambda *args: subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()
        focus = ask("getwindowfocus")
        return (f"the input holds {value!r}; X focus {focus} ({ask('getwindowname', focus)!r}), the bar "
                f"{int(self.window().id, 0)}, {ask('getactivewindow')} active; the bar's page has the focus: "
                f"{self.js('return document.hasFocus()')}")

    def answer_text(self):
        return self.js("const a = document.querySelector('[data-answer]'); return a ? a.innerText : null")

    def wait_answer(self, text, timeout=20):
        ok = wait_until(lambda: (self.answer_text() or "").strip() == text and not self.js("return !!document.querySelector('[data-chat-input]:disabled')"), timeout=timeout)
        error = self.js("const e = document.querySelector('[data-answer-scroll] [role=alert]'); return e ? e.innerText : null")
        assert ok, f"answer {self.answer_text()!r}, error {error!r}"


# Counts what reaches a page, before any of its handlers; run again, it counts from nothing.
COUNT_INPUT = """
window.__e2eInput = {keys: 0, presses: 0};
if (!window.__e2eInputCounted) {
  window.__e2eInputCounted = true;
  addEventListener('keydown', () => window.__e2eInput.keys++, true);
  addEventListener('pointerdown', () => window.__e2eInput.presses++, true);
}
"""
INPUT = "return window.__e2eInput"
KEYS = "return window.__e2eInput.keys"


def keys_reach_the_dashboard_not_the_bar(app, text="zq"):
    """After the bar hid: the keyboard is back in the dashboard, where the user was before the bar
    took it, and the keys typed next reach it, none the hidden bar."""
    for label in ("main", "dashboard"):
        app.run_js(label, COUNT_INPUT)
    assert wait_until(lambda: app.run_js("dashboard", "return document.hasFocus()"), timeout=10), sh("getwindowfocus")
    sh("type", "--delay", 15, text)
    assert wait_until(lambda: app.run_js("dashboard", KEYS) == len(text), timeout=10), app.run_js("dashboard", KEYS)
    assert app.run_js("main", KEYS) == 0, app.run_js("main", KEYS)


def start_app(fake, extra_env=None, binary=None):
    app = HalvoraApp(binary=binary, env={"APP_ENDPOINT": fake.base, "API_ACCESS_KEY": "e2e-key", **(extra_env or {})})
    app.start()
    app.wait_for_window("dashboard")
    app.wait_for_window("main")
    assert wait_until(lambda: app.run_js("main", VIEW) == "OverlayBar", timeout=15)
    return app


DASHBOARD_TITLE = "Halvo AI - Dashboard"
BAR_HIDDEN = "return document.querySelector('[data-view=OverlayBar]').getAttribute('data-hidden')"


class ShownBar:
    """Test-class fixture: one program on a loopback fake service, configured by `settings`
    (default: the fake as the provider, hosted mode off), with its bar shown. Mix in before TestCase."""

    def press_until_hidden(self, hidden):
        want = "true" if hidden else "false"
        # The first press after start says "shown" (the bar may have been shown otherwise): press
        # once more when it did not change what is asked for.
        for _ in range(2):
            sh("key", "ctrl+backslash")
            if wait_until(lambda: self.bar.js(BAR_HIDDEN) == want, timeout=5):
                return
        self.fail(f"the bar's hidden state stayed {self.bar.js(BAR_HIDDEN)}")

    def bar_centre(self):
        g = self.bar.window().geometry()
        return g["x"] + g["width"] // 2, g["y"] + g["height"] // 2

    def clicks_and_keys_pass_the_hidden_bar(self):
        """A click on the hidden bar's place lands on the dashboard below it, which takes the keyboard;
        the keys typed next reach the dashboard, and the bar's page gets neither."""
        app = self.app
        for label in ("main", "dashboard"):
            app.run_js(label, COUNT_INPUT)
        x, y = self.bar_centre()
        sh("mousemove", "--sync", x, y)
        sh("click", 1)
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", INPUT)["presses"] == 1, timeout=10),
                        app.run_js("dashboard", INPUT))
        # The window manager hands the focus to the window clicked; the keys follow it.
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return document.hasFocus()"), timeout=10))
        sh("type", "--delay", 15, "abc")
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", INPUT)["keys"] == 3, timeout=10),
                        app.run_js("dashboard", INPUT))
        self.assertEqual(self.bar.js(INPUT), {"keys": 0, "presses": 0})

    def move_bar_over_the_dashboard(self):
        """Over the middle of the dashboard (away from its header, where a press starts a window
        move), so a click that passes the bar lands on the dashboard's page."""
        self.app.invoke("dashboard", "move_window", {"direction": "down", "step": 400})
        d = self.app.x_window(DASHBOARD_TITLE).geometry()
        covered = lambda: (lambda b: d["x"] <= b["x"] and b["x"] + b["width"] <= d["x"] + d["width"]
                           and d["y"] + 100 <= b["y"] and b["y"] + b["height"] <= d["y"] + d["height"])(self.bar.window().geometry())
        self.assertTrue(wait_until(covered, timeout=10), (d, self.bar.window().geometry()))

    @classmethod
    def settings(cls, fake):
        return {**provider_settings(fake.base), "Halvora_api_enabled": "false"}

    @classmethod
    def setUpClass(cls):
        cls.fake = FakeService()
        cls.app = start_app(cls.fake)
        configure(cls.app, cls.settings(cls.fake))
        cls.bar = Overlay(cls.app)
        cls.bar.show()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.fake.stop()


def stored_messages(db, conversation_id_like):
    """Role and content of the stored messages of the conversations whose id is LIKE the pattern
    ("conv_%", "sysaudio_conv_%", "ai_employee"), oldest first; none before the file exists."""
    if not db.exists():
        return []
    with sqlite3.connect(db, timeout=30) as c:
        return c.execute("SELECT m.role, m.content FROM messages m JOIN conversations c ON c.id = m.conversation_id "
                         "WHERE c.id LIKE ? ORDER BY m.timestamp", (conversation_id_like,)).fetchall()


def point_at_quit(app):
    """Moves the pointer over the dashboard's "Quit Halvora", so a click quits at once."""
    find = ("const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Quit Halvora');"
            "const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]")
    x, y = app.run_js("dashboard", find)
    g = app.x_window(DASHBOARD_TITLE).geometry()
    sh("mousemove", "--sync", int(g["x"] + x), int(g["y"] + y))


# The dashboard chat's messages as shown: [role, text] pairs.
COMPANION_MESSAGES = ("return [...document.querySelectorAll('[data-message-role]')]"
                      ".map((m) => [m.dataset.messageRole, m.querySelector('[data-message-content]').innerText.trim()])")


def open_dashboard_page(app, route, view, settings):
    """Writes `settings` and loads the dashboard's page at `route`, until it shows `view`."""
    app.run_js("dashboard", "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v); window.__leaving = true;"
               "setTimeout(() => location.assign(arguments[1]), 0)", settings, route)

    def arrived():
        try:
            return app.run_js("dashboard", "if (window.__leaving) return null; " + VIEW) == view
        except WebDriverError:
            return False  # the page is being replaced
    assert wait_until(arrived, timeout=15), route


class FreshBar:
    """Test fixture: a program of its own for each test on a loopback fake service, with its bar
    shown, its database file as `db` and a scratch folder `tmp`. `hosted` picks the fake's hosted
    service (a call's speech and replies) over the fake as the chat's provider. Mix in before TestCase."""

    hosted = False

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="halvora-e2e-")
        self.fake = FakeService()
        self.app = start_app(self.fake)
        hosted = {"Halvora_api_enabled": "true"}
        configure(self.app, hosted if self.hosted else {**provider_settings(self.fake.base), "Halvora_api_enabled": "false"})
        self.db = self.app.app_data / "Halvora.db"
        self.bar = Overlay(self.app)
        self.bar.show()

    def tearDown(self):
        self.app.stop()
        self.fake.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)


def configure(app, entries):
    """Writes settings from the dashboard and reloads the overlay so it starts with them."""
    app.run_js("dashboard", "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v)", entries)
    # The bar's page runs in a web process of its own, which sees the dashboard's writes a moment
    # later: a reload before then starts it with the old settings.
    seen = "return Object.entries(arguments[0]).every(([k, v]) => localStorage.getItem(k) === v)"
    assert wait_until(lambda: app.run_js("main", seen, entries), timeout=15)
    app.run_js("main", "window.__beforeReload = true; location.reload()")

    # The old page can still answer for a while after the reload was asked for, or go away mid-call.
    def reloaded():
        try:
            return app.run_js("main", "return !window.__beforeReload") and app.run_js("main", VIEW) == "OverlayBar"
        except WebDriverError:
            return False

    assert wait_until(reloaded, timeout=15)
    # The page registers the shortcuts at start.
    assert wait_until(lambda: app.try_invoke("dashboard", "check_shortcuts_registered").get("value") is True, timeout=10)


def conversations(app):
    """Every stored conversation with its messages, read from the database file."""
    [db] = list(app.app_data.rglob("Halvora.db"))
    with sqlite3.connect(db) as c:
        rows = c.execute("SELECT id, title FROM conversations ORDER BY created_at").fetchall()
        return [(cid, title, c.execute("SELECT role, content FROM messages WHERE conversation_id = ? ORDER BY timestamp", (cid,)).fetchall()) for cid, title in rows]


def call_messages(app):
    """The messages of the one stored live call, or every stored call when there is not just one."""
    calls = [c for c in conversations(app) if c[0].startswith("sysaudio_conv_")]
    return calls[0][2] if len(calls) == 1 else calls


def synthesize(tmp, texts):
    """Each text spoken by espeak-ng into a WAV file of its own under `tmp`; answers their paths."""
    paths = []
    for i, text in enumerate(texts):
        path = os.path.join(tmp, f"s{i}.wav")
        subprocess.run(["espeak-ng", "-w", path, text], check=True)
        paths.append(path)
    return paths


def play_utterance(fake, text, answer, wav):
    """Scripts the fake's transcript (`text`) and the streamed call answer (`answer`, as JSON), then
    plays `wav` into the sink the call hears."""
    fake.control("script", {"path": "/stt/primary", "response": {
        "status": 200, "headers": [["Content-Type", "application/json"]], "body": json.dumps({"text": text})}})
    raw = json.dumps(answer)
    fake.script_chat([raw[k:k + 24] for k in range(0, len(raw), 24)])
    subprocess.run(["paplay", "-d", "ci_sink", wav], check=True)


def sound_server_dir():
    """The folder of the private sound server of scripts/with-pulse.sh (its socket and pid file)."""
    return Path(os.environ["PULSE_SERVER"].removeprefix("unix:")).parent


def kill_sound_server():
    os.kill(int((sound_server_dir() / "pid").read_text()), signal.SIGKILL)


def png_size(data: bytes):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
