"""The screenshot as the page gets it, in the real program: the base64 text decodes
(ImageMagick's PNG decoder) to exactly the pixels on the screen.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_screenshot.py
"""

import base64
import time
import os
import subprocess
import tempfile
import unittest

from harness import HalvoraApp, wait_until


def raw_rgba(png: bytes) -> bytes:
    return subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=png, capture_output=True,
                          check=True).stdout


class ScreenshotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="halvora-shot-test-")
        cls.picture = os.path.join(cls.tmp, "screen.png")
        # Noise-like content: nothing compresses well, every filter byte matters.
        subprocess.run(["convert", "-size", "1920x1080", "-seed", "3", "plasma:fractal", "-depth", "8", cls.picture],
                       check=True)
        subprocess.run(["display", "-window", "root", cls.picture], check=False, timeout=60)
        cls.expected = subprocess.run(["convert", cls.picture, "-depth", "8", "-alpha", "opaque", "rgba:-"],
                                      capture_output=True, check=True).stdout
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")
        dashboard = cls.app.x_window("Halvo AI - Dashboard")
        # Out of the picture: nothing of ours may cover the screen.
        subprocess.run(["xdotool", "windowminimize", "--sync", dashboard.id], check=False, timeout=10)
        assert wait_until(lambda: not dashboard.geometry()["mapped"], timeout=10)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_screenshot_decodes_to_the_screen_pixels(self):
        # The window manager may still be drawing the dashboard's minimise animation; the
        # screen settles within a moment, so compare until it matches or time runs out.
        deadline = time.time() + 15
        while True:
            text = self.app.invoke("main", "capture_to_base64")
            self.assertGreater(len(text), 1_000_000)  # a noisy picture: megabytes through the bridge
            png = base64.b64decode(text, validate=True)
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            got = raw_rgba(png)
            self.assertEqual(len(got), 1920 * 1080 * 4)
            if got == self.expected or time.time() > deadline:
                break
            time.sleep(0.2)
        if got != self.expected:
            diff = next(i for i in range(len(got)) if got[i] != self.expected[i])
            self.fail(f"first differing pixel at {diff // 4 % 1920},{diff // 4 // 1920}")



if __name__ == "__main__":
    unittest.main()
