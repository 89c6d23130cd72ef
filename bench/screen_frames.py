"""The frames an area of the screen showed, with the wall-clock time each first appeared:
what reached the screen, through the window manager and compositor, rather than what a page
reports. Reads the root window with XGetImage (libX11 through ctypes) every few
milliseconds; keeps a frame only when it differs from the one before.

    with ScreenFrames((x, y, width, height)) as frames:
        ...                                   # start the program, wait for its page
    t = frames.first_showing(frames.last(), (x1, y1, w1, h1))  # when that part first looked as it does now
"""

from __future__ import annotations

import ctypes
import threading
import time

_x11 = ctypes.CDLL("libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]

_ZPIXMAP = 2


class ScreenFrames:
    """Frames of `area` (x, y, width, height on the root window), 4 bytes a pixel (B, G, R, X)."""

    def __init__(self, area: tuple[int, int, int, int], interval_s: float = 0.003):
        self.area = area
        self.interval = interval_s
        self.frames: list[tuple[float, bytes, int]] = []  # (epoch ms, pixels, bytes per line)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self) -> "ScreenFrames":
        self._thread.start()
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def stop(self) -> None:
        self._stop.set()
        if self._thread.is_alive():
            self._thread.join(10)

    def _run(self) -> None:
        display = _x11.XOpenDisplay(None)
        if not display:
            return
        root = _x11.XDefaultRootWindow(display)
        x, y, w, h = self.area
        last = None
        try:
            while not self._stop.is_set():
                image = _x11.XGetImage(display, root, x, y, w, h, 0xFFFFFFFF, _ZPIXMAP)
                now = time.time() * 1000.0
                if image:
                    data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
                    stride = ctypes.cast(image + 44, ctypes.POINTER(ctypes.c_int))[0]
                    pixels = ctypes.string_at(data, stride * h)
                    _x11.XFree(data)
                    _x11.XFree(image)
                    if pixels != last:
                        self.frames.append((now, pixels, stride))
                        last = pixels
                time.sleep(self.interval)
        finally:
            _x11.XCloseDisplay(display)

    def last(self) -> int:
        return len(self.frames) - 1

    def _crop(self, index: int, rect: tuple[int, int, int, int]) -> list[bytes]:
        _, pixels, stride = self.frames[index]
        rx, ry, rw, rh = (rect[0] - self.area[0], rect[1] - self.area[1], rect[2], rect[3])
        return [pixels[(ry + j) * stride + rx * 4:(ry + j) * stride + (rx + rw) * 4] for j in range(rh)]

    def first_showing(self, reference: int, rect: tuple[int, int, int, int], share: float = 0.9) -> float | None:
        """The time of the first frame in which `share` of the ink of `rect` (the pixels that
        differ from its most common colour in frame `reference`) looks as in that frame."""
        if not self.frames:
            return None
        want = self._crop(reference, rect)
        counts: dict[bytes, int] = {}
        for row in want:
            for i in range(0, len(row), 4):
                counts[row[i:i + 3]] = counts.get(row[i:i + 3], 0) + 1
        background = max(counts, key=counts.get)
        ink = [(j, i) for j, row in enumerate(want) for i in range(0, len(row), 4) if row[i:i + 3] != background]
        if not ink:
            return None
        for index, (t, _, _) in enumerate(self.frames):
            got = self._crop(index, rect)
            same = sum(1 for j, i in ink if got[j][i:i + 3] == want[j][i:i + 3])
            if same >= share * len(ink):
                return t
        return None
