"""The bar's first show in a run is like every later one, in the real program with real keys: at
fresh starts the bar is brought up as soon as the dashboard's content is on screen (by its
shortcut, by "Open in Overlay", by the live call's shortcut), and what follows acts at once: the
keys typed from the moment the bar has the keyboard all land in the bar's input, the live call
starts. The same
after the bar's web process was killed and came back.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_bar_first_show.py
     (the live call's case under scripts/with-pulse.sh too)
"""

import json
import os
import signal
import subprocess
import unittest

from call_pages_helpers import GO, seed_calls
from harness import HalvoraApp, find_x_windows, wait_until, web_processes
from overlay_helpers import DASHBOARD_TITLE, OVERLAY_TITLE, FakeService, provider_settings, request_body, sh
from test_shortcut_at_start import content_shown

# 62 keys, as a user types a first question.
TEXT = "what did they say about the price of the annual plan last week"
INPUT_VALUE = "const i = document.querySelector('[data-chat-input]'); return i ? i.value : null"
CONV = "conv_1700000000000_firstshow0"
HIDDEN = "const v = document.querySelector('[data-view=OverlayBar]'); return v ? v.getAttribute('data-hidden') : null"


def started_at(pid):
    """The process's start, in clock ticks since boot."""
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[19])


def kill_the_bars_web_process(test, app):
    """SIGKILL to the bar's web process; returns once a new one has taken its place."""
    # Each page has a web process of its own; the bar's started after the dashboard's.
    processes = web_processes(app.app_pid)
    test.assertEqual(len(processes), 2, processes)
    bar_process = max(processes, key=started_at)
    os.kill(bar_process, signal.SIGKILL)
    test.assertTrue(wait_until(lambda: len(web_processes(app.app_pid)) == 2
                               and bar_process not in web_processes(app.app_pid), timeout=30))


def bar_value(app):
    try:
        return app.run_js("main", INPUT_VALUE) if "main" in app.handles() else None
    except Exception:  # the page is still starting
        return None


def press_and_type(*press):
    """The press, and the text typed as soon as the bar has the keyboard, a key each 40 ms.
    Keys typed before the program has shown the bar (a busy machine can take a second for that)
    go, as X sends them, to the window that has the focus; from the show on they are the bar's,
    however long its page takes to take them."""
    sh(*press)
    assert wait_until(bar_has_the_keyboard, timeout=30, interval=0.01)
    sh("type", "--delay", 40, TEXT)


def bar_has_the_keyboard():
    try:
        focus = int(sh("getwindowfocus").strip())
    except (subprocess.CalledProcessError, ValueError):  # nothing focused
        return False
    return any(int(w.id, 0) == focus for w in find_x_windows(OVERLAY_TITLE))


class FirstShowKeys(unittest.TestCase):
    def assert_all_keys_land(self, app):
        self.assertTrue(wait_until(lambda: bar_value(app) == TEXT, timeout=30), repr(bar_value(app)))

    def test_the_shortcut_as_the_content_appears(self):
        for start in range(3):
            with self.subTest(start=start), HalvoraApp() as app:
                self.assertTrue(wait_until(lambda: content_shown(app), timeout=60, interval=0.01))
                press_and_type("key", "ctrl+backslash")
                self.assert_all_keys_land(app)

    def test_open_in_overlay_after_a_fresh_start(self):
        for start in range(2):
            with self.subTest(start=start), HalvoraApp() as app:
                app.wait_for_window("dashboard")
                db = app.app_data / "Halvora.db"
                self.assertTrue(wait_until(db.exists, timeout=15))
                seed_calls(db, [{"id": CONV, "title": "Earlier chat",
                                 "messages": [("user", "Hello", 1_700_000_000_000)]}])
                app.run_js("dashboard", GO, f"/calls/view/{CONV}")
                find = ("const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open in Overlay');"
                        "if (!b) return null; const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]")
                self.assertTrue(wait_until(lambda: app.run_js("dashboard", find), timeout=15))
                x, y = app.run_js("dashboard", find)
                g = app.x_window(DASHBOARD_TITLE).geometry()
                sh("mousemove", "--sync", int(g["x"] + x), int(g["y"] + y))
                press_and_type("click", 1)
                self.assert_all_keys_land(app)

    def test_after_the_bars_web_process_was_killed(self):
        # The driver ends its session when a page crashes, so the bar's page is not read after
        # the kill: the question typed is sent (Enter), and the loopback provider hears it.
        fake = FakeService()
        self.addCleanup(fake.stop)
        with HalvoraApp() as app:
            self.assertTrue(wait_until(lambda: content_shown(app), timeout=60))
            app.run_js("dashboard", "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v)",
                       {**provider_settings(fake.base), "Halvora_api_enabled": "false"})
            # The bar shown and hidden once, so its page has run.
            sh("key", "ctrl+backslash")
            self.assertTrue(wait_until(lambda: bar_value(app) is not None, timeout=30))
            sh("key", "ctrl+backslash")
            self.assertTrue(wait_until(lambda: app.run_js("main", HIDDEN) == "true", timeout=15))
            kill_the_bars_web_process(self, app)
            fake.script_chat(["Noted."])
            press_and_type("key", "ctrl+backslash")
            # Enter sends the question once the new page has its settings: pressed until it has.
            for _ in range(10):
                sh("key", "Return")
                if wait_until(fake.chat_requests, timeout=5):
                    break
            [request] = fake.chat_requests()
            self.assertIn(json.dumps(TEXT), json.dumps(request_body(request)))


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class FirstShowLiveCall(unittest.TestCase):
    def test_the_live_calls_shortcut_as_the_content_appears(self):
        for start in range(2):
            with self.subTest(start=start), HalvoraApp() as app:
                self.assertTrue(wait_until(lambda: content_shown(app), timeout=60, interval=0.01))
                sh("key", "ctrl+shift+m")
                self.assertTrue(wait_until(lambda: app.invoke("dashboard", "get_capture_status") is True, timeout=30))


if __name__ == "__main__":
    unittest.main()
