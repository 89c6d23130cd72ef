"""A run under scripts/crashwatch.py fails, naming the process and the address, when one of its
processes crashed, though the command itself passed; and says nothing of others' crashes.

Real crashes of a small program (tests/setup/crash_probe.c, CRASH_PROBE) in its main thread,
in another thread and by a breakpoint trap. Where the kernel log cannot be read (not root),
the run says so and the kernel's part is skipped.
"""
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CRASHWATCH = ROOT / "scripts" / "crashwatch.py"
PROBE = str(Path(os.environ.get("CRASH_PROBE", ROOT / "build" / "tests" / "setup" / "crash_probe")).resolve())
KERNEL_LOG_READABLE = os.access("/dev/kmsg", os.R_OK)


def without_core_limit():
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))


class CrashwatchTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="crashwatch-test-"))
        self.cores, self.work = self.tmp / "cores", self.tmp / "work"
        self.work.mkdir()
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def watch(self, *command):
        # The suite's own watcher, if any, must not take these crashes for the suite's: the
        # command carries the token of the watcher run here, not the outer one.
        env = {k: v for k, v in os.environ.items() if k not in ("HALVORA_CRASHWATCH", "HALVORA_CORE_DIR")}
        r = subprocess.run([sys.executable, str(CRASHWATCH), "--cores", str(self.cores), "--also", str(self.work),
                            "--", *command], cwd=self.work, env=env, capture_output=True, text=True, timeout=240)
        return r.returncode, r.stdout + r.stderr

    def kept_cores(self):
        return sorted(self.cores.rglob("core*")) if self.cores.exists() else []

    def test_a_crash_fails_the_run_with_its_process_and_address(self):
        for mode, signal, address in [("segv", "SIGSEGV", "at 0x800000007"), ("thread-segv", "SIGSEGV", "at 0x800000007"),
                                      ("int3", "SIGTRAP", "trap int3")]:
            with self.subTest(mode):
                # A shell that passes whatever the probe did, as a test run that passed would.
                status, out = self.watch("sh", "-c", f'"$0" {mode}; true', PROBE)
                self.assertEqual(status, 1, out)
                if KERNEL_LOG_READABLE:
                    m = re.search(r"CRASH of crash_probe \(pid (\d+)\): (\S+) \(([^)]*)\) in thread '([^']*)' \[(\d+)\], "
                                  r"ip 0x[0-9a-f]+ in crash_probe\+0x[0-9a-f]+", out)
                    self.assertIsNotNone(m, out)
                    self.assertEqual(m[2], signal)
                    self.assertIn(address, m[3])
                    if mode == "thread-segv":
                        self.assertEqual(m[4], "pool-probe")
                        self.assertNotEqual(m[1], m[5], "the thread's id, not the process's")
                    else:
                        self.assertEqual(m[1], m[5])
                else:
                    self.assertIn("the kernel log cannot be read", out)
                cores = self.kept_cores()
                self.assertEqual(len(cores), 1, out)
                self.assertEqual(list(self.work.iterdir()), [], "the core moved out of the test's folder")
                if shutil.which("gdb"):
                    self.assertIn("--- main thread", out)
                    self.assertRegex(out, r"#\d+ .*main \(argc=")
                    if mode != "int3":
                        self.assertIn("fault_at_bad_address", out)
                shutil.rmtree(self.cores)

    def test_a_quiet_run_reports_nothing_and_keeps_its_status(self):
        for status_wanted in (0, 3):
            with self.subTest(status=status_wanted):
                status, out = self.watch("sh", "-c", f'"$0" none 0.8; exit {status_wanted}', PROBE)
                self.assertEqual(status, status_wanted, out)
                self.assertNotIn("CRASH", out)
                self.assertIn("no crash of this run's processes", out)
                self.assertFalse(self.cores.exists() and any(self.cores.iterdir()), out)

    @unittest.skipUnless(KERNEL_LOG_READABLE, "the kernel log cannot be read here")
    def test_another_programs_crash_during_the_run_is_not_the_runs(self):
        # The same program, crashing beside the run but not started by it, as another person's run would.
        env = {k: v for k, v in os.environ.items() if k != "HALVORA_CRASHWATCH"}
        beside = subprocess.Popen([PROBE, "segv", "1.5"], env=env, cwd=self.tmp, preexec_fn=without_core_limit)
        status, out = self.watch("sh", "-c", f'"$0" none 4', PROBE)
        beside.wait()
        self.assertEqual(beside.returncode, -11)
        self.assertEqual(status, 0, out)
        self.assertNotIn("CRASH", out)
        self.assertRegex(out, rf"\(not this run's\) crash_probe\[{beside.pid}\]: segfault at 800000007")

    def test_a_core_left_by_a_test_before_the_run_is_not_the_runs(self):
        old = self.work / "core"
        old.write_bytes(b"not a core of this run")
        os.utime(old, (time.time() - 3600,) * 2)
        status, out = self.watch("true")
        self.assertEqual(status, 0, out)
        self.assertTrue(old.exists())


if __name__ == "__main__":
    unittest.main()
