"""Readings of the program's X windows, through xdotool, xwininfo and xprop."""

from __future__ import annotations

import subprocess
import time


class XReadingError(subprocess.CalledProcessError):
    """A reading of a window that is gone (or never answered); carries the tool's error text."""

    def __str__(self) -> str:
        return f"{' '.join(map(str, self.cmd))}: {(self.stderr or '').strip()}"


class XWindow:
    """Readings of one X window by title, through xdotool/xwininfo/xprop."""

    def __init__(self, window_id: str):
        self.id = window_id

    def _xwininfo(self) -> dict:
        # xwininfo also reads the window manager's frame around the window: a frame torn down
        # as the window is unmapped (or built as it is mapped) fails that reading though the
        # window itself is still there. Read again then; a window that is gone is an error.
        deadline = time.time() + 10
        while True:
            r = subprocess.run(["xwininfo", "-id", self.id], capture_output=True, text=True)
            if r.returncode == 0:
                break
            if not self.exists() or time.time() > deadline:
                raise XReadingError(r.returncode, r.args, r.stdout, r.stderr)
            time.sleep(0.05)
        info = {}
        for line in r.stdout.splitlines():
            if ":" in line:
                k, _, v = line.strip().partition(":")
                info[k.strip()] = v.strip()
        return info

    def geometry(self) -> dict:
        i = self._xwininfo()
        return {
            "x": int(i["Absolute upper-left X"]),
            "y": int(i["Absolute upper-left Y"]),
            "width": int(i["Width"]),
            "height": int(i["Height"]),
            "mapped": i.get("Map State") == "IsViewable",
        }

    def exists(self) -> bool:
        return subprocess.run(["xprop", "-id", self.id, "WM_NAME"], capture_output=True).returncode == 0

    def client_id(self) -> str:
        """The client window (with the WM hints); under a window manager the toplevel may be a frame."""
        return self.id

    def prop(self, name: str) -> str:
        return subprocess.run(["xprop", "-id", self.id, name], capture_output=True, text=True).stdout.strip()

    def net_wm_state(self) -> set[str]:
        text = self.prop("_NET_WM_STATE")
        if "=" not in text:
            return set()
        return {s.strip() for s in text.split("=", 1)[1].split(",") if s.strip()}


def find_x_windows(title: str) -> list[XWindow]:
    r = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True, text=True)
    return [XWindow(w) for w in r.stdout.split()]


def mapped_x_windows(title: str) -> list[XWindow]:
    """The windows of that title on screen now."""
    mapped = []
    for w in find_x_windows(title):
        try:
            if w.geometry()["mapped"]:
                mapped.append(w)
        except subprocess.CalledProcessError:
            pass  # destroyed between the listing and the question: gone
    return mapped
