"""Says whether the program under test, or one of its web processes, died, and of what.

The harness did not start the program (the driver did), so it cannot wait for it: while
the program runs, a thread here notes its processes (the program, its web processes) with
their threads and library mappings; when a session is lost, the note reads /proc and the
kernel log's crash lines for those processes, and names any core left.
"""

from __future__ import annotations

import os
import resource
import signal
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from crash_lines import owner, parse_crash  # noqa: E402
from crash_sources import Sampler, descendants_and_self, find_cores, open_kernel_log, start_time  # noqa: E402

SAMPLE_EVERY = 0.5

# Errors of a session that is gone, or going: the page's process or the program may have died
# (a script's "unknown error" is the first sign of a page whose process crashed).
LOST_SESSION = ("invalid session id", "no such window", "page crash", "session deleted", "unknown error")


def core_folder(binary: str) -> Path:
    """Where a run's cores go: the program starts in a folder of its own below it, and the
    kernel writes a core into the crashing process's working folder."""
    return Path(os.environ.get("HALVORA_CORE_DIR") or Path(binary).resolve().parent / "cores" / "e2e")


def lift_core_limit() -> None:
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


def exit_state(pid: int) -> str:
    """"running", "dumping core", "gone", or how an exited process not yet reaped ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with open(f"/proc/{pid}/status") as f:
            dumping = "\nCoreDumping:\t1" in f.read()
    except OSError:
        return "gone"
    if fields[0] not in ("Z", "X"):
        return "dumping core" if dumping else "running"
    status = int(fields[49]) if len(fields) > 49 else 0  # exit_code, as waitpid gives it
    if os.WIFSIGNALED(status):
        return f"killed by {signal.Signals(os.WTERMSIG(status)).name}"
    return f"exited with status {os.WEXITSTATUS(status)}"


class ProgramWatch:
    def __init__(self, app_pid: int, core_folder: Path | None = None):
        self.app_pid = app_pid
        self.core_folder = core_folder
        self.log, self.why_not = open_kernel_log()
        self.sampler = Sampler()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self) -> None:
        while not self._stop.is_set() and os.path.exists(f"/proc/{self.app_pid}"):
            self.sampler.sample(descendants_and_self(self.app_pid))
            if self.log:
                self.log.read()
            self._stop.wait(SAMPLE_EVERY)

    def stop(self) -> None:
        self._stop.set()
        self._thread.join()
        if self.log:
            self.log.close()
            self.log = None

    def wait_ended(self, timeout: float) -> None:
        """Waits for the program's processes to be gone: one that crashed may still be writing its core."""
        deadline = time.monotonic() + timeout

        def alive(pid, started):  # the same process, not a later one given its id
            return start_time(pid) == started and exit_state(pid) in ("running", "dumping core")
        while any(alive(*key) for key in list(self.sampler.processes)) and time.monotonic() < deadline:
            time.sleep(0.05)

    def crashes(self) -> list[tuple[int, str]]:
        """(pid, what) of the kernel's crash lines for the program's processes since the watch began."""
        if self.log is None:
            return [(0, f"(the kernel log cannot be read: {self.why_not or 'the watch has ended'})")]
        records = self.log.read()
        processes = list(self.sampler.processes.values())
        found = []
        for record in records:
            crash = parse_crash(record.message)
            process = crash and owner(crash, record.seconds, processes)
            if process:
                what = "the program" if process.pid == self.app_pid else process.name
                found.append((process.pid, f"{what} (pid {process.pid}) died of {crash.describe()}"))
        return found

    def program_running(self) -> bool:
        return exit_state(self.app_pid) == "running"

    def alive(self) -> bool:
        """Whether the program runs and neither it nor a web process of it has crashed so far."""
        return self.program_running() and not [pid for pid, _ in self.crashes() if pid]

    def note(self) -> str:
        """One paragraph for a lost session's error."""
        crashes = self.crashes()
        state = exit_state(self.app_pid)
        # A crashed program may still be writing its core, or closing down after it.
        deadline = time.monotonic() + 30
        while any(pid == self.app_pid for pid, _ in crashes) and state in ("running", "dumping core") \
                and time.monotonic() < deadline:
            time.sleep(0.1)
            state = exit_state(self.app_pid)
        parts = [f"the program (pid {self.app_pid}) is {state}"]
        others = sorted({p.pid: p for p in self.sampler.processes.values() if p.pid != self.app_pid}.values(),
                        key=lambda p: p.pid)
        ended = [f"{p.name} {p.pid}" for p in others if exit_state(p.pid) != "running"]
        if ended:
            parts.append("ended since: " + ", ".join(ended))
        parts += [what for _, what in crashes] or ["no crash of it or its web processes in the kernel log "
                                                   "(an abort, a kill or an exit logs none there)"]
        cores = find_cores([self.core_folder]) if self.core_folder else []
        parts += [f"core left: {c}" for c in cores]
        return "; ".join(parts)
