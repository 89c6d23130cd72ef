"""The web views as built (software rendering, a web process for each page) under a
compositing window manager (openbox + xcompmgr):
- the overlay's own pixels keep their alpha, and stay right when the page repaints
  (no ghosts of earlier paints), and the screen shows what lies under it;
- a crash of the pages' web processes reloads both pages, and nothing stored is lost;
- the overlay's page starts loading only when asked for, after the dashboard has painted;
- the screen shows the picture under the bar through its transparent part.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_webview.py
"""

import ctypes
import os
import signal
import subprocess
import time
import unittest

from harness import HalvoraApp, wait_until, web_processes

ROOT = (40, 90, 200)  # the colour painted on the root window
BACKDROP = (30, 160, 90)  # a picture under the bar
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


def pixel(display, window: int, x: int, y: int):
    """(b, g, r, a) bytes of one pixel of `window`, read with XGetImage (ZPixmap)."""
    image = x11.XGetImage(display, window, x, y, 1, 1, 0xFFFFFFFF, 2)
    if not image:
        return None
    # XImage starts with int width, height, xoffset, format, then char *data.
    data_ptr = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
    raw = ctypes.string_at(data_ptr, 4)
    x11.XFree(data_ptr)
    x11.XFree(image)
    return tuple(raw)


# A fixed page layout: a translucent red block on the left half of the bar, nothing on the right.
LAYOUT = """
document.documentElement.style.background = 'transparent';
document.body.style.background = 'transparent';
document.body.style.margin = '0';
let block = document.getElementById('probe');
if (!block) {
  block = document.createElement('div');
  block.id = 'probe';
  document.body.innerHTML = '';
  document.body.appendChild(block);
}
block.style.cssText = 'position:fixed;top:0;height:54px;width:300px;background:rgba(255,0,0,0.55);left:' +
  arguments[0] + 'px';
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""


class WebViewTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run(["convert", "-size", "64x64", f"xc:rgb{ROOT}", "/tmp/halvora-root-%d.png" % os.getpid()],
                       check=True)
        subprocess.run(["display", "-window", "root", "/tmp/halvora-root-%d.png" % os.getpid()], check=False,
                       timeout=30)
        cls.compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.display = x11.XOpenDisplay(None)
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.compositor.send_signal(signal.SIGTERM)
        cls.compositor.wait(10)
        os.unlink("/tmp/halvora-root-%d.png" % os.getpid())

    def test_0_the_overlay_page_loads_after_the_dashboard_has_painted(self):
        # The overlay's page (and its web process) waits until asked for (here by the
        # harness), so the window the user looks at paints first.
        painted = self.app.run_js("dashboard", """
            const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
            return fcp ? performance.timeOrigin + fcp.startTime : null;""")
        self.assertIsNotNone(painted)
        started = self.app.run_js("main", "return performance.timeOrigin")
        self.assertGreaterEqual(started, painted)

    def test_1_overlay_stays_transparent_under_a_compositor(self):
        self.assertIsNone(self.compositor.poll(), "xcompmgr did not start")
        self.app.open_overlay()
        bar = self.app.x_window("Halvo AI - AI Assistant", timeout=10)
        window = int(bar.id, 16) if bar.id.startswith("0x") else int(bar.id)
        for left, painted, clear in ((0, 100, 450), (300, 450, 100)):
            with self.subTest(block_at=left):
                self.app.run_js_async("main", LAYOUT, left)

                def settled():
                    p, c = pixel(self.display, window, painted, 27), pixel(self.display, window, clear, 27)
                    return p and c and abs(p[3] - 140) <= 2 and c[3] == 0

                self.assertTrue(wait_until(settled, timeout=10),
                                (pixel(self.display, window, painted, 27), pixel(self.display, window, clear, 27)))
                # Premultiplied: red at 0.55 of full, nothing else.
                b, g, r, a = pixel(self.display, window, painted, 27)
                self.assertEqual((b, g), (0, 0))
                self.assertLessEqual(abs(r - a), 2)

    def test_1b_the_screen_shows_the_background_through_the_bar(self):
        # What the compositor puts on screen: the root window's pixels, over a picture of a
        # known colour lying under the bar.
        backdrop = "/tmp/halvora-backdrop-%d.png" % os.getpid()
        subprocess.run(["/usr/bin/convert", "-size", "1920x1080", f"xc:rgb{BACKDROP}", backdrop], check=True)
        picture = subprocess.Popen(["display", "-geometry", "+0+0", "-borderwidth", "0", backdrop],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            root = x11.XDefaultRootWindow(self.display)
            bar = self.app.x_window("Halvo AI - AI Assistant", timeout=10)
            # The picture is up and has the keyboard first: mapped after the user's key, it would
            # take the keyboard from the program and, rightly, spend the key.
            found = wait_until(lambda: subprocess.run(["xdotool", "search", "--name", "ImageMagick"],
                                                      capture_output=True, text=True).stdout.split(), timeout=15)
            self.assertTrue(found, "the picture did not come up")
            subprocess.run(["xdotool", "windowactivate", "--sync", found[0]], capture_output=True)
            # The user's key goes to the bar, which the picture does not cover: the dashboard
            # would come up over the picture.
            self.app.user_key("main", "Halvo AI - AI Assistant")
            self.app.invoke("dashboard", "open_overlay")
            self.app.run_js_async("main", LAYOUT, 0)
            g = bar.geometry()
            y = g["y"] + 27
            # The picture came up after the bar: the bar goes back on top.
            subprocess.run(["xdotool", "windowraise", bar.id], check=True)
            # Beside the bar: the picture is up (the window manager frames it, so not its corner).
            self.assertTrue(wait_until(lambda: (pixel(self.display, root, g["x"] - 20, y) or ())[:3] == tuple(reversed(BACKDROP)),
                                       timeout=15), pixel(self.display, root, g["x"] - 20, y))

            def shown():
                clear, painted = pixel(self.display, root, g["x"] + 450, y), pixel(self.display, root, g["x"] + 100, y)
                return clear and painted and clear[:3] == tuple(reversed(BACKDROP)) and painted[:3] != clear[:3]

            self.assertTrue(wait_until(shown, timeout=10),
                            (pixel(self.display, root, g["x"] + 450, y), pixel(self.display, root, g["x"] + 100, y)))
            # The translucent red block: red at 0.55 over the backdrop.
            b, gr, r = pixel(self.display, root, g["x"] + 100, y)[:3]
            expected = [round(0.55 * 255 + 0.45 * BACKDROP[0]), round(0.45 * BACKDROP[1]), round(0.45 * BACKDROP[2])]
            for got, want in zip((r, gr, b), expected):
                self.assertLessEqual(abs(got - want), 4, ((r, gr, b), expected))
        finally:
            picture.terminate()
            picture.wait(10)
            os.unlink(backdrop)

    def test_2_a_crashed_page_comes_back_with_what_was_stored(self):
        # Each page lives in a web process of its own.
        processes = web_processes(self.app.app_pid)
        self.assertEqual(len(processes), 2, processes)
        self.app.run_js("dashboard", "localStorage.setItem('crash-probe', 'kept')")
        self.assertTrue(wait_until(lambda: self.stored("crash-probe"), timeout=15))
        for p in processes:
            os.kill(p, signal.SIGKILL)
        # WebDriver ends its session when a page crashes, so the program is watched from
        # outside: it lives on, fresh web processes load the pages again, the data stays.
        self.assertTrue(wait_until(lambda: len([p for p in web_processes(self.app.app_pid) if p not in processes]) == 2,
                                   timeout=20))
        self.assertTrue(os.path.exists(f"/proc/{self.app.app_pid}"))
        self.assertTrue(self.stored("crash-probe"))

    def stored(self, key: str) -> bool:
        for path in self.app.app_data.rglob("*.localstorage*"):
            data = path.read_bytes()
            if key.encode() in data or key.encode("utf-16-le") in data:
                return True
        return False


if __name__ == "__main__":
    unittest.main()
