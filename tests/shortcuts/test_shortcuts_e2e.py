"""Global shortcuts in the real program: keys sent with xdotool reach the overlay."""

import subprocess
import unittest

from harness import HalvoraApp, wait_until


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def binding(key):
    return {"action": "x", "key": key, "enabled": True}


class RealShortcuts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")
        for e in ("toggle-window-visibility", "focus-text-input", "shortcut-registration-error"):
            cls.app.listen("dashboard", e)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def update(self, bindings):
        return self.app.try_invoke("dashboard", "update_shortcuts", {"config": {"bindings": bindings}})

    def geometry(self):
        return self.app.x_window("Halvo AI - AI Assistant").geometry()

    def position(self):
        g = self.geometry()
        return {"x": g["x"], "y": g["y"]}

    def settled_position(self):
        """The position once the steps have ended: a step runs on the program's main loop, so the
        same position read after each of several round trips through that loop (each longer than a
        step's interval) shows that none is still landing."""
        seen = [self.position()]

        def still():
            for _ in range(5):
                self.app.invoke("dashboard", "get_app_version")
                seen.append(self.position())
                if seen[-1] != seen[-2]:
                    return False
            return True

        self.assertTrue(wait_until(still, timeout=30), seen[-3:])
        return seen[-1]

    def test_a_toggle_window_shows_the_hidden_overlay(self):
        app = self.app
        self.assertEqual(self.update({"toggle_window": binding("ctrl+backslash")}), {"ok": True, "value": None})
        self.assertEqual(app.run_js("main", "return document.visibilityState"), "hidden")
        xdotool("key", "ctrl+backslash")
        app.wait_for_events("dashboard", "focus-text-input")
        self.assertEqual(app.events("dashboard", "toggle-window-visibility"), [True])
        self.assertTrue(wait_until(lambda: app.run_js("main", "return document.visibilityState") == "visible"))

    def test_b_held_move_key_steps_the_overlay(self):
        app = self.app
        app.open_overlay()
        self.assertTrue(self.update({"move_window": binding("ctrl")})["ok"])
        self.assertTrue(wait_until(lambda: self.geometry()["mapped"], timeout=10))
        start = self.position()
        xdotool("keydown", "ctrl+Down")
        self.assertTrue(wait_until(lambda: self.position()["y"] >= start["y"] + 48, timeout=10))
        xdotool("keydown", "Right")
        mid = self.position()
        self.assertTrue(wait_until(lambda: self.position()["x"] >= mid["x"] + 48, timeout=10))
        xdotool("keyup", "Down", "keyup", "Right", "keyup", "ctrl")
        stopped = self.settled_position()
        # How far the held keys take the bar depends on the machine's speed: past the screen's
        # edge the window manager keeps a few pixels of it in view, wherever the steps put it.
        g = self.geometry()
        screen = [int(v) for v in subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                                 text=True, check=True).stdout.split()]
        for axis, size, edge in (("x", g["width"], screen[0]), ("y", g["height"], screen[1])):
            with self.subTest(axis=axis):
                at_edge = stopped[axis] + size > edge
                self.assertTrue(at_edge or (stopped[axis] - start[axis]) % 12 == 0, (start, stopped, screen))
        # Released keys start nothing again: a new press steps once at once from where it stopped.
        xdotool("keydown", "ctrl+Up")
        self.assertTrue(wait_until(lambda: self.position()["y"] < stopped["y"], timeout=10))
        xdotool("keyup", "Up", "keyup", "ctrl")
        self.settled_position()

    def test_c_registration_failure_reaches_the_pages(self):
        # Which of two bindings of one combination wins is not fixed.
        r = self.update({"a": binding("ctrl+alt+q"), "b": binding("ctrl+alt+Q")})
        self.assertFalse(r["ok"])
        registered = self.app.invoke("dashboard", "get_registered_shortcuts")
        self.assertEqual(len(registered), 1)
        (winner, text), = registered.items()
        loser, loser_text = ("b", "ctrl+alt+Q") if winner == "a" else ("a", "ctrl+alt+q")
        self.assertTrue(r["error"].startswith(f"Some shortcuts could not be registered: {loser} ({loser_text}) - "))
        got = self.app.wait_for_events("dashboard", "shortcut-registration-error")
        self.assertEqual(got[0][0][:2], [loser, loser_text])
        self.assertEqual(self.update({}), {"ok": True, "value": None})
        self.assertFalse(self.app.invoke("dashboard", "check_shortcuts_registered"))

if __name__ == "__main__":
    unittest.main()
