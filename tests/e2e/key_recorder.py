"""A small X window of the test's own that records the keys it receives: xev, whose report of
each key press is read as it comes. Where the keyboard goes when another window lets go of it."""

import re
import subprocess
import threading

from harness import find_x_windows, wait_until

KEYSYM = re.compile(r"\(keysym 0x[0-9a-f]+, ([^)]+)\)")


class KeyRecorder:
    def __init__(self, title="halvora-e2e-keys", geometry="320x200+40+720"):
        self.title = title
        self.keys: list[str] = []
        self._lock = threading.Lock()
        # Line-buffered, or xev's reports would wait in its pipe.
        self.proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-name", title, "-geometry", geometry, "-event", "keyboard"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        assert wait_until(lambda: find_x_windows(title) and find_x_windows(title)[-1].geometry()["mapped"], timeout=15)
        self.window = find_x_windows(title)[-1]

    def _read(self):
        pressed = False
        for line in self.proc.stdout:
            if line.startswith("KeyPress event"):
                pressed = True
                continue
            m = KEYSYM.search(line)
            if m and pressed:
                with self._lock:
                    self.keys.append(m.group(1))
            if m:
                pressed = False

    def typed(self) -> str:
        """The single-character keys received, in order, as text."""
        with self._lock:
            return "".join(k for k in self.keys if len(k) == 1)

    def has_focus(self) -> bool:
        r = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
        return r.returncode == 0 and r.stdout.strip() != "" and int(r.stdout.strip()) == int(self.window.id, 0)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.proc.stdout.close()
