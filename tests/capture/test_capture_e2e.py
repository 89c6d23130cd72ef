"""Screen capture in the real program, on a 3840x1080 Xvfb screen split into two RandR
monitors (LEFT at 0,0 and RIGHT at 1920,0, primary), painted in two colours.

Run: scripts/with-xvfb.sh --wm --screen 3840x1080x24 \
       --monitors "LEFT 1920/508x1080/286+0+0 screen;*RIGHT 1920/508x1080/286+1920+0 none" \
       python3 -m unittest tests/capture/test_capture_e2e.py
"""

import base64
import os
import re
import struct
import subprocess
import tempfile
import time
import unittest

from harness import HalvoraApp, InvokeError, find_x_windows, wait_until

COLOURS = {"LEFT": (200, 30, 40), "RIGHT": (20, 180, 60)}


def paint_root():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "root.png")
        subprocess.run(["convert", "-size", "1920x1080", "xc:rgb(200,30,40)", "-size", "1920x1080",
                        "xc:rgb(20,180,60)", "+append", path], check=True)
        # display sets the root background and leaves; its exit status is not meaningful here.
        subprocess.run(["display", "-window", "root", path], check=False, timeout=20)


def randr_monitors():
    """The monitors in RandR order: [(name, x, y, width, height)]."""
    out = subprocess.run(["xrandr", "--listmonitors"], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines()[1:]:
        m = re.match(r"\s*\d+: [+*]*(\S+) (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+)", line)
        if m:
            found.append((m.group(1), int(m.group(4)), int(m.group(5)), int(m.group(2)), int(m.group(3))))
    return found


def png_header(data: bytes):
    """(width, height, bit depth, colour type) of a PNG file."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    return width, height, depth, colour


def pixels(data: bytes, points):
    """The sRGB colours of `points` in a PNG file, through ImageMagick."""
    fmt = " ".join(f"%[pixel:p{{{x},{y}}}]" for x, y in points)
    out = subprocess.run(["convert", "png:-", "-format", fmt, "info:"], input=data, capture_output=True,
                         check=True).stdout.decode()
    result = []
    for item in out.split():
        m = re.match(r"srgba?\((\d+),(\d+),(\d+)", item)
        result.append(tuple(int(v) for v in m.groups()) if m else item)
    return result


def move_dashboard(x, y):
    win = find_x_windows("Halvo AI - Dashboard")[-1]
    subprocess.run(["xdotool", "windowmove", win.id, str(x), str(y)], check=True)
    assert wait_until(lambda: abs(win.geometry()["x"] - x) < 50, timeout=5), win.geometry()


class ScreenCaptureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        paint_root()
        cls.monitors = randr_monitors()
        assert [m[0] for m in sorted(cls.monitors)] == ["LEFT", "RIGHT"], cls.monitors
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")
        cls.app.x_window("Halvo AI - Dashboard")
        cls.app.listen("dashboard", "captured-selection")
        cls.app.listen("dashboard", "capture-closed")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def overlays(self):
        return sorted(label for label in self.app.handles() if label.startswith("capture-overlay-"))

    def test_capture_to_base64_takes_the_monitor_under_the_window(self):
        for name, (x, y) in (("RIGHT", (2100, 200)), ("LEFT", (300, 200))):
            with self.subTest(monitor=name):
                move_dashboard(x, y)
                text = self.app.invoke("dashboard", "capture_to_base64")
                data = base64.b64decode(text, validate=True)
                self.assertEqual(png_header(data), (1920, 1080, 8, 6))  # 8-bit RGBA
                # Corners away from the dashboard show the monitor's own colour.
                got = pixels(data, [(1919, 0), (0, 1079), (1919, 1079)])
                self.assertEqual(got, [COLOURS[name]] * 3)

    def test_selection_windows_crop_and_close(self):
        move_dashboard(300, 200)
        start_closed = len(self.app.events("dashboard", "capture-closed"))
        self.app.user_key()  # a page starts a selection only right after the user's action
        self.assertIsNone(self.app.invoke("dashboard", "start_screen_capture"))
        labels = [f"capture-overlay-{i}" for i in range(len(self.monitors))]
        self.assertEqual(self.overlays(), labels)

        # One undecorated window over each monitor, above the others, out of the taskbar.
        windows = find_x_windows("Screen Capture")
        self.assertEqual(len(windows), 2)
        geometries = sorted((w.geometry()["x"], w.geometry()["y"], w.geometry()["width"], w.geometry()["height"])
                            for w in windows)
        self.assertEqual(geometries, sorted(m[1:] for m in self.monitors))
        for w in windows:
            self.assertTrue(w.geometry()["mapped"])
            state = w.net_wm_state()
            self.assertIn("_NET_WM_STATE_ABOVE", state)
            self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)

        # Each page can show the frozen picture of its own monitor.
        for index, (name, *_rest) in enumerate(self.monitors):
            with self.subTest(backdrop=index):
                r = self.app.run_js_async(f"capture-overlay-{index}", """
                    const path = new URLSearchParams(location.search).get("backdrop");
                    fetch(path).then((r) => r.blob()).then(createImageBitmap).then((bmp) => {
                      const c = document.createElement("canvas");
                      c.width = bmp.width; c.height = bmp.height;
                      const g = c.getContext("2d");
                      g.drawImage(bmp, 0, 0);
                      done({w: bmp.width, h: bmp.height, px: Array.from(g.getImageData(1900, 1070, 1, 1).data)});
                    }, (e) => done({error: String(e)}));
                """)
                self.assertEqual(r.get("error"), None)
                self.assertEqual((r["w"], r["h"]), (1920, 1080))
                self.assertEqual(tuple(r["px"]), (*COLOURS[name], 255))

        # A second start ends this selection and opens a fresh one.
        self.app.user_key()  # a page starts a selection only right after the user's action
        self.assertIsNone(self.app.invoke("dashboard", "start_screen_capture"))
        self.app.wait_for_events("dashboard", "capture-closed", count=start_closed + 1)
        self.assertEqual(self.overlays(), labels)
        self.assertTrue(wait_until(lambda: len(find_x_windows("Screen Capture")) == 2, timeout=5))
        start_closed += 1

        # A drag on the RIGHT monitor that runs over its corner.
        right = next(i for i, m in enumerate(self.monitors) if m[0] == "RIGHT")
        text = self.app.invoke("dashboard", "capture_selected_area",
                               {"coords": {"x": 1800, "y": 1000, "width": 500, "height": 500}, "monitorIndex": right})
        self.assertEqual(self.app.wait_for_events("dashboard", "captured-selection")[-1], text)
        data = base64.b64decode(text, validate=True)
        self.assertEqual(png_header(data), (120, 80, 8, 6))
        self.assertEqual(pixels(data, [(0, 0), (119, 79)]), [COLOURS["RIGHT"]] * 2)
        self.assertTrue(wait_until(lambda: not self.overlays(), timeout=5), self.overlays())
        self.assertEqual(len(self.app.events("dashboard", "capture-closed")), start_closed)
        missing = self.app.try_invoke("dashboard", "capture_selected_area",
                                      {"coords": [1, 1, 10, 10], "monitorIndex": 1 - right})
        self.assertEqual(missing["error"], f"No captured image found for monitor {1 - right}")

        # A new selection, cancelled.
        self.app.user_key()  # a page starts a selection only right after the user's action
        self.assertIsNone(self.app.invoke("dashboard", "start_screen_capture"))
        self.assertEqual(self.overlays(), labels)
        self.assertIsNone(self.app.invoke("dashboard", "close_overlay_window", {"reason": "User cancelled"}))
        closed = self.app.wait_for_events("dashboard", "capture-closed", count=start_closed + 1)
        self.assertIsNone(closed[-1])
        self.assertTrue(wait_until(lambda: not self.overlays(), timeout=5), self.overlays())
        self.assertEqual(find_x_windows("Screen Capture"), [])

    def test_window_manager_close_ends_the_selection(self):
        """The selection ends as if cancelled, and the next one starts clean. (Page death is
        tested on the fake platform: the WebDriver ends its session when any page dies.)"""
        closed = len(self.app.events("dashboard", "capture-closed"))
        self.app.user_key()  # a page starts a selection only right after the user's action
        self.assertIsNone(self.app.invoke("dashboard", "start_screen_capture"))
        self.assertEqual(len(self.overlays()), 2)
        for w in find_x_windows("Screen Capture"):
            subprocess.run(["wmctrl", "-i", "-c", w.id], check=True)
        self.app.wait_for_events("dashboard", "capture-closed", count=closed + 1)
        self.assertTrue(wait_until(lambda: not self.overlays(), timeout=10), self.overlays())
        self.assertTrue(wait_until(lambda: not find_x_windows("Screen Capture"), timeout=10))
        missing = self.app.try_invoke("dashboard", "capture_selected_area",
                                      {"coords": [1, 1, 10, 10], "monitorIndex": 0})
        self.assertEqual(missing["error"], "No captured image found for monitor 0")
        # Nothing was left under way: this start ends nothing.
        self.app.user_key()  # a page starts a selection only right after the user's action
        self.assertIsNone(self.app.invoke("dashboard", "start_screen_capture"))
        self.assertEqual(len(self.app.events("dashboard", "capture-closed")), closed + 1)
        self.assertIsNone(self.app.invoke("dashboard", "close_overlay_window"))
        self.app.wait_for_events("dashboard", "capture-closed", count=closed + 2)

if __name__ == "__main__":
    unittest.main()
