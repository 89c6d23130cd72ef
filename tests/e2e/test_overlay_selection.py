"""An area selection from the overlay on a 3840x1080 screen split into two monitors (LEFT at 0,0,
RIGHT at 1920,0), driven by the screenshot shortcut and a real pointer drag: the crop of the right
monitor arrives in the bar as an attachment, also after a second press restarted the selection,
and also when the window manager is slow to take the frames of the closed windows off the screen.

Run: scripts/with-xvfb.sh --wm --screen 3840x1080x24 \
       --monitors "LEFT 1920/508x1080/286+0+0 screen;*RIGHT 1920/508x1080/286+1920+0 none" \
       python3 tests/e2e/test_overlay_selection.py
"""

import base64
import json
import os
import signal
import sys
import time
import unittest

from harness import mapped_x_windows, wait_until
from overlay_helpers import ROOT, FakeService, Overlay, configure, png_size, provider_settings, sh, start_app

sys.path.insert(0, str(ROOT / "tests/capture"))
from test_capture_e2e import COLOURS, paint_root, pixels, randr_monitors  # noqa: E402


class SelectionSteps:
    @classmethod
    def setUpClass(cls):
        paint_root()
        cls.monitors = randr_monitors()
        assert sorted(m[0] for m in cls.monitors) == ["LEFT", "RIGHT"], cls.monitors
        cls.fake = FakeService()
        cls.app = start_app(cls.fake)
        configure(cls.app, {**provider_settings(cls.fake.base),
                            "screenshot_config": json.dumps({"mode": "manual", "autoPrompt": "Describe", "enabled": False})})
        cls.bar = Overlay(cls.app)
        cls.bar.show()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.fake.stop()

    def selection_windows(self):
        return mapped_x_windows("Screen Capture")

    def press_and_wait_for_windows(self, restart=False, press=lambda: sh("key", "ctrl+shift+s")):
        before = {w.id for w in self.selection_windows()}
        press()
        if restart:
            # A back end that restarts the selection shows new windows; one that refuses keeps the old.
            wait_until(lambda: len(self.selection_windows()) == 2 and not ({w.id for w in self.selection_windows()} & before), timeout=3)
        ok = wait_until(lambda: len(self.selection_windows()) == 2 and (restart or not ({w.id for w in self.selection_windows()} & before)), timeout=15)
        self.assertTrue(ok, [w.id for w in self.selection_windows()])
        # Each page is up and listening for the pointer.
        for label in ("capture-overlay-0", "capture-overlay-1"):
            self.assertTrue(wait_until(lambda: label in self.app.handles() and self.app.run_js(label, "return !!document.querySelector('[data-view=SelectionOverlay]')"), timeout=10))

    def drag(self, start, end):
        sh("mousemove", "--sync", *start)
        sh("mousedown", 1)
        for i in range(1, 6):
            sh("mousemove", "--sync", start[0] + (end[0] - start[0]) * i // 5, start[1] + (end[1] - start[1]) * i // 5)
        sh("mouseup", 1)

    def attached_images(self):
        return self.bar.js("return [...document.querySelectorAll('[data-view=AttachmentsPanel] img')].map((i) => i.src)")

    def drag_and_check_the_crop(self):
        self.drag((2100, 200), (2300, 350))
        self.assertTrue(wait_until(lambda: not self.selection_windows(), timeout=15))
        self.assertTrue(wait_until(lambda: self.bar.js("const b = document.querySelector('[data-attachment-count]'); return b ? b.textContent : null") == "1", timeout=15))
        self.bar.click("[aria-label='Attach images']")
        self.assertTrue(wait_until(lambda: len(self.attached_images() or []) == 1, timeout=10))
        [src] = self.attached_images()
        self.assertTrue(src.startswith("data:image/png;base64,"))
        data = base64.b64decode(src.split(",", 1)[1])
        self.assertEqual(png_size(data), (200, 150))
        self.assertEqual(pixels(data, [(0, 0), (199, 149)]), [COLOURS["RIGHT"]] * 2)


class OverlaySelection(SelectionSteps, unittest.TestCase):
    def test_a_drag_on_the_right_monitor_arrives_cropped_after_a_second_press(self):
        self.press_and_wait_for_windows()
        time.sleep(0.4)  # past the shortcut's 300 ms repeat guard
        self.press_and_wait_for_windows(restart=True)
        self.drag_and_check_the_crop()


class OverlaySelectionSlowWindowManager(SelectionSteps, unittest.TestCase):
    def test_a_second_press_while_the_window_manager_is_away_crops_the_screen_not_the_old_windows(self):
        wm = int(os.environ["HALVORA_WM_PID"])

        def press_with_the_window_manager_away():
            # Stopped, the window manager leaves the frames of the closed selection windows up.
            os.kill(wm, signal.SIGSTOP)
            try:
                sh("key", "ctrl+shift+s")
                time.sleep(1.0)
            finally:
                os.kill(wm, signal.SIGCONT)

        self.press_and_wait_for_windows()
        time.sleep(0.4)  # past the shortcut's 300 ms repeat guard
        self.press_and_wait_for_windows(restart=True, press=press_with_the_window_manager_away)
        self.drag_and_check_the_crop()


if __name__ == "__main__":
    unittest.main()
