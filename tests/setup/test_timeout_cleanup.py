"""A test that ctest kills for its time limit leaves nothing running.

Runs a ctest of its own whose one entry starts every wrapper (display, window manager,
session bus, keyring, sound server), a compositor of its own, and then sleeps past its
TIMEOUT. Every process it starts carries a marker in its environment; once ctest has
killed the entry, none may be left, nor the temporary folders of the run.
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPTS = ROOT / "scripts"
# Long enough for every server to start on a loaded machine; the entry sleeps far longer.
ENTRY_TIMEOUT = 60
SERVERS = {"Xvfb", "openbox", "dbus-daemon", "gnome-keyring-d", "pulseaudio", "xcompmgr"}


def marked_processes(marker):
    """{pid: name} of the processes whose environment holds the marker."""
    found = {}
    needle = f"HALVORA_CLEANUP_MARK={marker}".encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            env = pathlib.Path(f"/proc/{entry}/environ").read_bytes()
            name = pathlib.Path(f"/proc/{entry}/comm").read_text().strip()
            state = pathlib.Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if needle in env.split(b"\0") and state != "Z":
            found[int(entry)] = name
    return found


def wait_until(check, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    return check()


class KilledForTimeLimit(unittest.TestCase):
    def test_nothing_it_started_is_left(self):
        marker = uuid.uuid4().hex
        with tempfile.TemporaryDirectory(prefix="halvora-cleanup-test.") as work:
            work = pathlib.Path(work)
            tmp = work / "tmp"
            tmp.mkdir()
            ready = work / "ready"
            inner = f"xcompmgr >/dev/null 2>&1 & echo \"$DISPLAY\" > {ready}.part && mv {ready}.part {ready}; sleep 3600"
            command = [str(SCRIPTS / "with-xvfb.sh"), "--wm", str(SCRIPTS / "with-keyring.sh"),
                       str(SCRIPTS / "with-pulse.sh"), "bash", "-c", inner]
            quoted = " ".join(f"[==[{part}]==]" for part in command)
            (work / "CTestTestfile.cmake").write_text(
                f"add_test(sleeps_past_its_limit {quoted})\n"
                f"set_tests_properties(sleeps_past_its_limit PROPERTIES TIMEOUT {ENTRY_TIMEOUT})\n")
            env = dict(os.environ, HALVORA_CLEANUP_MARK=marker, TMPDIR=str(tmp))
            env.pop("HALVORA_SUPERVISED", None)
            run = subprocess.Popen(["ctest", "--output-on-failure"], cwd=work, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            started = {}
            if wait_until(ready.exists, ENTRY_TIMEOUT):
                # Daemons may still be settling: take the list once they all show.
                started = wait_until(lambda: (lambda p: p if SERVERS <= set(p.values()) else None)(marked_processes(marker)), 10) \
                    or marked_processes(marker)
            output, _ = run.communicate(timeout=ENTRY_TIMEOUT * 4)
            display = ready.read_text().strip() if ready.exists() else ""

            self.assertTrue(ready.exists(), f"the entry never got its servers up:\n{output}")
            self.assertIn("Timeout", output, output)
            self.assertLessEqual(SERVERS, set(started.values()), f"not all servers seen: {started}")
            left = wait_until(lambda: not marked_processes(marker), 60)
            self.assertTrue(left, f"left running: {marked_processes(marker)}")
            self.assertEqual(sorted(str(p) for p in tmp.rglob("*")), [], "temporary folders left")
            if display:
                self.assertFalse(pathlib.Path(f"/tmp/.X{display[1:]}-lock").exists(), "the display's lock is left")


if __name__ == "__main__":
    unittest.main(verbosity=2)
