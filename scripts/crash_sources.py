"""Where crashes are read from: the kernel log, /proc while our processes run, core files."""

from __future__ import annotations

import os
import shutil
import subprocess
import threading
import time
from pathlib import Path

from crash_lines import Process, Record, exec_mappings, follow, parse_crash, parse_kmsg_record

# Set to a run's own value in the environment of everything the run starts: the watcher
# takes a process for the run's when it carries it.
TOKEN_VARIABLE = "HALVORA_CRASHWATCH"


class KernelLog:
    """The kernel log's crash lines from now on. Read as they come (`read`, often), so that the
    ring buffer, which other programs fill too, cannot drop them before they are seen; OSError
    where the log cannot be read."""

    def __init__(self):
        self._fd = os.open("/dev/kmsg", os.O_RDONLY | os.O_NONBLOCK)
        self._lock = threading.Lock()
        self.last_seq, _ = follow(None, self._new_records())
        self.lost = 0
        self.crashes: list[Record] = []

    def _new_records(self) -> list[Record]:
        records = []
        while True:
            try:
                chunk = os.read(self._fd, 16384)
            except BlockingIOError:
                return records
            except BrokenPipeError:
                continue  # the record under us was overwritten: reading goes on at the oldest kept
            record = parse_kmsg_record(chunk.decode(errors="replace"))
            if record:
                records.append(record)

    def read(self) -> list[Record]:
        """Takes in what was logged since the last read; answers every crash line so far."""
        with self._lock:
            records = self._new_records()
            self.last_seq, lost = follow(self.last_seq, records)
            self.lost += lost
            self.crashes += [r for r in records if parse_crash(r.message)]
            return list(self.crashes)

    def close(self) -> None:
        os.close(self._fd)


def open_kernel_log() -> tuple[KernelLog | None, str | None]:
    """(the log, None), or (None, why it cannot be read)."""
    try:
        return KernelLog(), None
    except OSError as e:
        return None, f"/dev/kmsg: {e.strerror}"


def _read(path: str, mode: str = "r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def start_time(pid: int) -> str | None:
    stat = _read(f"/proc/{pid}/stat")
    # The name may hold spaces and parentheses: the fields follow its last ')'.
    return stat[stat.rindex(")") + 2:].split()[19] if stat else None


def _threads(pid: int) -> list[int]:
    try:
        return [int(t) for t in os.listdir(f"/proc/{pid}/task")]
    except OSError:
        return []  # it ended


def children(pid: int) -> list[int]:
    found = []
    for tid in _threads(pid):
        found += [int(c) for c in (_read(f"/proc/{pid}/task/{tid}/children") or "").split()]
    return found


def descendants_and_self(pid: int) -> list[int]:
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo += children(p)
    return found


def carries_token(pid: int, token: str) -> bool:
    environ = _read(f"/proc/{pid}/environ", "rb")
    return environ is not None and f"{TOKEN_VARIABLE}={token}".encode() in environ.split(b"\0")


def _program_name(pid: int) -> str:
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return (_read(f"/proc/{pid}/comm") or "").strip()


class Sampler:
    """Keeps, for each process chosen, its threads and executable mappings as they were seen.
    Mappings are read again now and then: a library may be loaded late."""

    MAPS_EVERY = 5.0

    def __init__(self):
        self.processes: dict[tuple[int, str], Process] = {}
        self._maps_read: dict[tuple[int, str], float] = {}

    def sample(self, pids) -> list[Process]:
        """Looks at each pid once; answers the processes whose record changed."""
        changed = []
        now = time.monotonic()
        for pid in pids:
            started = start_time(pid)
            if started is None:
                continue
            key = (pid, started)
            p = self.processes.get(key)
            threads = _threads(pid)
            if not threads:
                continue
            if p is None:
                p = self.processes[key] = Process(pid, _program_name(pid), now, now)
            before = (len(p.threads), len(p.mappings))
            p.last_seen = now
            p.threads.update(threads)
            if now - self._maps_read.get(key, 0.0) >= self.MAPS_EVERY:
                p.mappings |= exec_mappings(_read(f"/proc/{pid}/maps") or "")
                self._maps_read[key] = now
            if (len(p.threads), len(p.mappings)) != before:
                changed.append(p)
        return changed


def token_pids(token: str, checked: dict[int, tuple[str | None, bool]]) -> list[int]:
    """Pids of the processes carrying the run's token; `checked` remembers the answer per
    process (pid and start time) so that each environment is read once."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        started = start_time(pid)
        known = checked.get(pid)
        if known is None or known[0] != started:
            known = checked[pid] = (started, carries_token(pid, token))
        if known[1]:
            found.append(pid)
    return found


def find_cores(folders) -> list[Path]:
    """Core files ("core" or "core.PID", as core_pattern may name them) below the folders."""
    cores = []
    for folder in folders:
        for path in Path(folder).rglob("core*") if Path(folder).is_dir() else []:
            if path.is_file() and (path.name == "core" or path.name.removeprefix("core.").isdigit()):
                cores.append(path)
    return sorted(cores)


# The main thread is the one whose thread id is the process's; the crashing one is gdb's first.
_GDB_SCRIPT = """
import gdb
# gdb does not load the executable from the core by itself: it is the first file mapped.
for line in gdb.execute("info proc mappings", to_string=True).splitlines():
    parts = line.split()
    if len(parts) == 5 and parts[0].startswith("0x") and parts[4].startswith("/"):
        gdb.execute(f"file {parts[4]}", to_string=True)
        gdb.execute(f"core-file {CORE}", to_string=True)  # again, now with the executable's libraries
        break
threads = gdb.selected_inferior().threads()
main = [t for t in threads if t.ptid[1] == t.ptid[0]]
first = min(threads, key=lambda t: t.num) if threads else None
for title, t in (("main thread", main[0] if main else None), ("crashing thread", first)):
    if t is None or (title == "crashing thread" and main and t == main[0]):
        continue
    t.switch()
    print(f"--- {title} (LWP {t.ptid[1]}) ---")
    gdb.execute("bt 40")
"""


def backtrace(core: Path, timeout: float = 120) -> str:
    """The core's main-thread backtrace (and the crashing thread's, where another), or why none."""
    gdb = shutil.which("gdb")
    if not gdb:
        return "gdb is not installed: no backtrace"
    script = core.with_name(core.name + ".gdb.py")
    script.write_text(f"CORE = {str(core)!r}\n" + _GDB_SCRIPT)
    try:
        r = subprocess.run([gdb, "-batch", "-nx", "-ex", "set debuginfod enabled off", "-ex", f"core-file {core}",
                            "-ex", f"source {script}"],
                           capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return f"gdb took longer than {timeout:.0f} s on {core}"
    finally:
        script.unlink(missing_ok=True)
    out = r.stdout.splitlines()
    # The header, then the script's own output (the frames gdb printed first had no executable).
    head = [line for line in out if line.startswith(("Core was", "Program terminated"))]
    body = next((out[i:] for i, line in enumerate(out) if line.startswith("--- ")), [])
    return "\n".join(head + body) if body else (r.stderr.strip() or "gdb gave no backtrace")
