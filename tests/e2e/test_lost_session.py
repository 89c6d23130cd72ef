"""A session lost mid-test says whether the program or one of its web processes died, and of
what, instead of only the driver's error; the core it left is kept.

The faults are real: gdb sends the process to address 0xdead000, so the kernel logs a segfault
as it would for the program's own crash, and a kernel line at that address is this test's.
They are this test's, not the suite's: the program runs with a crash-watch token of its own and
leaves its cores in a folder of the test's.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import HalvoraApp, WebDriverError, wait_until, web_processes  # noqa: E402

KERNEL_LOG_READABLE = os.access("/dev/kmsg", os.R_OK)
HERE = pathlib.Path(__file__).resolve().parent
CRASHWATCH = HERE.parents[1] / "scripts" / "crashwatch.py"


# The thread gdb stops sits in a system call; left as it is, the kernel restarts the call on
# detach and backs the new address up by the call's two bytes. Clearing orig_rax stops that,
# so the kernel line shows the address exactly.
FAULT_ADDRESS = 0xdead000


def fault(pid: int) -> None:
    r = subprocess.run(["gdb", "-nx", "-batch", "-iex", "set auto-solib-add off", "-p", str(pid),
                        "-ex", "set $orig_rax = -1", "-ex", f"set $pc = {FAULT_ADDRESS:#x}",
                        "-ex", "detach"], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr


@unittest.skipUnless(shutil.which("gdb"), "gdb makes the faults")
class LostSessionTest(unittest.TestCase):
    def setUp(self):
        self.cores = tempfile.mkdtemp(prefix="lost-session-cores-")
        self.addCleanup(shutil.rmtree, self.cores, ignore_errors=True)
        os.environ["HALVORA_CORE_DIR"] = self.cores
        self.app = HalvoraApp(env={"HALVORA_CRASHWATCH": "lost-session-test"})
        self.app.start()
        self.addCleanup(self.app.stop)
        self.app.wait_for_window("dashboard")

    def lost_session_error(self) -> str:
        def ask():
            try:
                self.app.run_js("dashboard", "return 1")
            except WebDriverError as e:
                return str(e)
            return None
        error = wait_until(ask, timeout=60, interval=0.5)
        self.assertTrue(error, "the session went on")
        return error

    def cores_left(self):
        return list(pathlib.Path(self.cores).rglob("core"))

    def test_the_program_died(self):
        pid = self.app.app_pid
        fault(pid)
        error = self.lost_session_error()
        if KERNEL_LOG_READABLE:
            self.assertRegex(error, rf"the program \(pid {pid}\) is (gone|killed by SIGSEGV)")
            self.assertIn(f"the program (pid {pid}) died of SIGSEGV (segfault at 0x", error)
        else:
            self.assertIn(f"the program (pid {pid}) is", error)
        self.app.stop()
        self.assertEqual(len(self.cores_left()), 1)

    def test_its_web_process_died(self):
        # The dashboard's page is in one of them: all go.
        web = web_processes(self.app.app_pid)
        self.assertTrue(web)
        for pid in web:
            fault(pid)
        error = self.lost_session_error()
        self.assertIn(f"the program (pid {self.app.app_pid}) is running", error)
        if KERNEL_LOG_READABLE:
            self.assertRegex(error, rf"WebKitWebProcess \(pid ({'|'.join(map(str, web))})\) died of SIGSEGV")



# A journey that passes though the page's process crashed under it.
PASSING_JOURNEY = f"""
import sys
sys.path.insert(0, {str(HERE)!r})
from harness import HalvoraApp, web_processes
from test_lost_session import fault
with HalvoraApp() as app:
    app.wait_for_window("dashboard")
    for pid in web_processes(app.app_pid):
        fault(pid)
    print("web processes", web_processes(app.app_pid))
"""


@unittest.skipUnless(shutil.which("gdb"), "gdb makes the faults")
class RunOverCrashTest(unittest.TestCase):
    def test_a_passing_journey_whose_web_process_crashed_fails_the_run(self):
        cores = tempfile.mkdtemp(prefix="crashwatch-e2e-")
        self.addCleanup(shutil.rmtree, cores, ignore_errors=True)
        # The run's own watcher, as run-tests.sh starts it, not the suite's around this test.
        env = {k: v for k, v in os.environ.items() if k not in ("HALVORA_CRASHWATCH", "HALVORA_CORE_DIR")}
        r = subprocess.run([sys.executable, str(CRASHWATCH), "--cores", cores, "--", sys.executable, "-c",
                            PASSING_JOURNEY], env=env, capture_output=True, text=True, timeout=400)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 1, out)
        if KERNEL_LOG_READABLE:
            self.assertRegex(out, r"CRASH of WebKitWebProcess \(pid \d+\): SIGSEGV \(segfault at 0x[0-9a-f]+\) "
                                  r"in thread 'WebKitWebProces'")
        self.assertTrue(list(pathlib.Path(cores).rglob("core")), out)
        self.assertIn("--- main thread", out)


if __name__ == "__main__":
    unittest.main()
