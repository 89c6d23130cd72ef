"""The area selection's Escape, pressed the moment its window appears on screen (before its page
may have loaded), closes the selection, as a later one does."""

import json
import os
import signal
import subprocess
import time
import unittest

from harness import mapped_x_windows, wait_until, web_processes
from overlay_helpers import ShownBar, sh

TITLE = "Screen Capture"


class SelectionEscape(ShownBar, unittest.TestCase):
    @classmethod
    def settings(cls, fake):
        return {**super().settings(fake),
                "screenshot_config": json.dumps({"mode": "manual", "autoPrompt": "Describe", "enabled": False})}

    def test_escape_as_the_window_appears_closes_the_selection(self):
        app = self.app
        for held in (True, False):
            with self.subTest(page_held_back=held):
                before = set(web_processes(app.app_pid))
                stopped = []
                sh("key", "ctrl+shift+s")
                if held:
                    # The selection page's web process, held back as a busy machine holds it: the
                    # window appears before its page can listen.
                    self.assertTrue(wait_until(lambda: set(web_processes(app.app_pid)) - before, timeout=30, interval=0.005))
                    stopped = sorted(set(web_processes(app.app_pid)) - before)
                    for pid in stopped:
                        os.kill(pid, signal.SIGSTOP)
                try:
                    # Returns as soon as the window is mapped; the key follows at once.
                    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE],
                                   check=True, capture_output=True, timeout=60)
                    sh("key", "Escape")
                    time.sleep(0.5)
                finally:
                    for pid in stopped:
                        os.kill(pid, signal.SIGCONT)
                self.assertTrue(wait_until(lambda: not mapped_x_windows(TITLE), timeout=15), "the selection stayed")
                time.sleep(0.5)  # past the shortcut's repeat guard


if __name__ == "__main__":
    unittest.main()
