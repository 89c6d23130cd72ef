"""No page acts for the user in the real program: a page's show of a window (the dashboard, the
selection) waits for the user's own action as the bar's does; that action ends when the user
goes to another program or hides the bar; and no page turns a plain key into a global shortcut
that would take what the user types elsewhere."""

import json
import unittest

from harness import HalvoraApp, wait_until
from key_recorder import KeyRecorder
from overlay_helpers import configure, sh

BAR_REFUSED = "Failed to show overlay: a page may show it only right after a click, a key or a shortcut of Halvora"
DASHBOARD_REFUSED = ("Failed to show dashboard window: a page may show it only right after a click, a key or a "
                     "shortcut of Halvora")
CAPTURE_REFUSED = ("Failed to start screen capture: a page may start it only right after a click, a key or a "
                   "shortcut of Halvora")
NOT_GLOBAL = "a global shortcut needs Ctrl, Alt or Super (Shift alone is not enough), or a function key F1 to F24"

# Runs in a page left in the background: every 50 ms it calls each of `arguments[0]` and notes
# the answers.
LOOP = r"""
const [commands] = arguments;
window.__asked = [];
const note = (p) => p.then(() => window.__asked.push('done'), (e) => window.__asked.push(String(e.message || e)));
window.__asking = setInterval(() => { for (const c of commands) note(window.__HALVORA__.invoke(c)); }, 50);
"""


class Program:
    """Test-class fixture: one program, its dashboard and its bar's page loaded, the shortcuts
    registered, and another program's window that records the keys it gets."""

    @classmethod
    def setUpClass(cls):
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")
        assert wait_until(lambda: cls.app.invoke("dashboard", "check_shortcuts_registered") is True, timeout=30)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def recorder(self):
        recorder = KeyRecorder()
        self.addCleanup(recorder.stop)
        self.to_recorder(recorder)
        return recorder

    def to_recorder(self, recorder):
        sh("windowactivate", "--sync", int(recorder.window.id, 0))
        self.assertTrue(wait_until(recorder.has_focus, timeout=10))

    def type_into(self, recorder, text):
        before = recorder.typed()
        sh("type", "--delay", 25, text)
        self.assertTrue(wait_until(lambda: recorder.typed() == before + text, timeout=20), recorder.typed())

    def selection_windows(self):
        return [w for w in self.app.invoke("dashboard", "plugin:window|get_all_windows") if w.startswith("capture-overlay-")]


class NoPageCommandTakesTheKeyboard(Program, unittest.TestCase):
    def test_a_page_looping_the_window_commands_takes_no_key_from_the_users_program(self):
        app = self.app
        recorder = self.recorder()
        # The bar's page asks too: it is the one that starts selections.
        for label in ("dashboard", "main"):
            app.run_js(label, LOOP, ["open_dashboard", "toggle_dashboard", "start_screen_capture"])
        try:
            self.type_into(recorder, "nopagecommandtakesthesekeysfromtheprogramtheuseristypingin")
        finally:
            for label in ("dashboard", "main"):
                app.run_js(label, "clearInterval(window.__asking)")
        self.assertTrue(recorder.has_focus())
        self.assertEqual(self.selection_windows(), [])
        for label in ("dashboard", "main"):
            asked = app.run_js(label, "return window.__asked")
            self.assertIn(DASHBOARD_REFUSED, asked)
            self.assertIn(CAPTURE_REFUSED, asked)
            # What went through is a hide of the shown dashboard: a page may put it away.
            self.assertLessEqual(set(asked), {DASHBOARD_REFUSED, CAPTURE_REFUSED, "done"})
        self.assertFalse(app.invoke("dashboard", "plugin:window|is_visible", {"label": "dashboard"}))

    def test_the_users_key_lets_a_page_start_one_selection(self):
        app = self.app
        if not app.x_window("Halvo AI - Dashboard").geometry()["mapped"]:
            app.show_dashboard()
        app.user_key()
        self.assertIsNone(app.invoke("dashboard", "start_screen_capture"))
        self.assertTrue(wait_until(lambda: len(self.selection_windows()) > 0, timeout=20))
        self.assertIsNone(app.invoke("dashboard", "close_overlay_window"))
        self.assertEqual(app.try_invoke("dashboard", "start_screen_capture"), {"ok": False, "error": CAPTURE_REFUSED})


class NoPlainKeyShortcut(Program, unittest.TestCase):
    def test_a_pages_plain_key_shortcut_is_refused_and_the_letters_reach_the_other_program(self):
        app = self.app
        for keys in (["m"], ["shift+y"], ["ctrl+alt+k", "y"]):
            self.assertEqual(app.try_invoke("dashboard", "plugin:global-shortcut|register", {"shortcuts": keys}),
                             {"ok": False, "error": f"cannot register {keys[-1]}: {NOT_GLOBAL}"})
        bindings = {"screenshot": {"action": "screenshot", "key": "m", "enabled": True},
                    "custom": {"action": "custom", "key": "shift+y", "enabled": True},
                    "toggle_dashboard": {"action": "toggle_dashboard", "key": "ctrl+shift+d", "enabled": True}}
        update = lambda: app.try_invoke("dashboard", "update_shortcuts", {"config": {"bindings": bindings}})
        answer = update()
        self.assertFalse(answer["ok"])
        self.assertEqual(answer["error"], "Some shortcuts could not be registered: "
                                          f"screenshot (m) - {NOT_GLOBAL}; custom (shift+y) - {NOT_GLOBAL}")
        # The rest is registered (asked again where the bar's page, starting late on a busy
        # machine, registered its own set after this one).
        registered = lambda: app.invoke("dashboard", "get_registered_shortcuts")

        def rest_registered():
            if registered() == {"toggle_dashboard": "ctrl+shift+d"}:
                return True
            update()
            return False
        self.assertTrue(wait_until(rest_registered, timeout=30), registered())
        recorder = self.recorder()
        self.type_into(recorder, "mymymyMYsecretpinYM")
        # None of those presses was the user's action in the program.
        self.assertEqual(app.try_invoke("dashboard", "open_overlay"), {"ok": False, "error": BAR_REFUSED})
        self.assertTrue(recorder.has_focus())


    def test_a_stored_key_with_shift_alone_is_refused_with_its_reason_and_the_rest_registered(self):
        app = self.app
        # Kept from a version that let the recorder take Shift alone.
        stored = {"bindings": {"screenshot": {"action": "screenshot", "key": "shift+s", "enabled": True}},
                  "customActions": []}
        configure(app, {"shortcuts": json.dumps(stored)})  # the bar's page sends it at its start
        # The reloaded page registers its stored shortcuts a moment after it starts.
        registered = lambda: app.invoke("dashboard", "get_registered_shortcuts")
        self.assertTrue(wait_until(lambda: "screenshot" not in registered(), timeout=20), registered())
        registered = registered()
        self.assertEqual(registered.get("toggle_dashboard"), "ctrl+shift+d")
        app.run_js("dashboard", "history.pushState({}, '', '/shortcuts'); dispatchEvent(new PopStateEvent('popstate'))")
        reason = 'Shortcut "shift+s" for Screenshot is not registered. Shift alone is not enough'
        self.assertTrue(wait_until(lambda: reason in app.run_js("dashboard", "return document.body.innerText"), timeout=15))


class TheUsersActionEndsWhenTheyLeave(Program, unittest.TestCase):
    """A page's open_overlay in the seconds after the user acted in the program is refused once
    they have gone on to another program or hidden the bar."""

    def asks_for_the_bar(self, recorder):
        self.assertEqual(self.app.try_invoke("dashboard", "open_overlay"), {"ok": False, "error": BAR_REFUSED})
        self.type_into(recorder, "thekeysstayhere")
        self.assertTrue(recorder.has_focus())

    def test_a_key_in_the_dashboard_then_a_move_to_another_program(self):
        recorder = self.recorder()
        self.app.user_key()
        self.to_recorder(recorder)
        self.asks_for_the_bar(recorder)

    def test_the_bar_shown_and_hidden_by_its_shortcut(self):
        app = self.app
        recorder = self.recorder()
        sh("key", "ctrl+backslash")
        self.assertTrue(wait_until(lambda: app.invoke("dashboard", "plugin:window|is_focused", {"label": "main"}),
                                   timeout=15))
        sh("key", "ctrl+backslash")
        # The keyboard goes back to the window the user came from.
        self.assertTrue(wait_until(recorder.has_focus, timeout=15))
        self.asks_for_the_bar(recorder)


if __name__ == "__main__":
    unittest.main()
