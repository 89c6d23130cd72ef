"""Shows the bar as the user does, by its shortcut (a real key press through xdotool): a page may
show it only right after the user's own action."""

import subprocess

from harness import HalvoraApp, mapped_x_windows, wait_until

BAR_TITLE = "Halvo AI - AI Assistant"


def show_bar(app: HalvoraApp, timeout: float = 30.0) -> None:
    """Presses Ctrl+\\ once the program listens for it, until the bar is on screen."""
    for _ in range(5):
        subprocess.run(["xdotool", "key", "ctrl+backslash"], check=True)
        if wait_until(lambda: mapped_x_windows(BAR_TITLE), timeout=timeout / 5):
            app.wait_for_window("main", timeout=timeout, start=False)
            return
    raise TimeoutError("the bar did not show on its shortcut")
