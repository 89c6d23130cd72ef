"""Load beside a journey, and how the program ended when it did not live through it.

A program that dies under WebDriver only shows as a lost session; the kernel log says which
thread of which process took which signal, and where it was. ProgramWatch keeps the thread ids of
the program and its web processes, so that the lines of this run are told from those of other
programs of the same name on a shared machine."""

import os
import re
import subprocess
import sys
import time

from harness import web_processes

# "halvora[123]: segfault at 0 ip ..." and "traps: halvora[123] trap int3 ip:..."
KERNEL_LINE = re.compile(r"^\[\s*(?P<time>\d+\.\d+)\]\s+(?:traps: )?(?P<comm>.+?)\[(?P<tid>\d+)\]:? (?P<what>.*)$")
SIGNALS = [("segfault", "SIGSEGV"), ("general protection", "SIGSEGV"), ("trap int3", "SIGTRAP"),
           ("invalid opcode", "SIGILL"), ("divide error", "SIGFPE"), ("bus error", "SIGBUS")]


class BusyCores:
    """One busy loop per core, until stopped; stopped by their own ids."""

    def __init__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(os.cpu_count() or 1)]

    def stop(self):
        for p in self.procs:
            p.kill()
            p.wait()


def kernel_log():
    """The kernel log's lines (dmesg), or None where it cannot be read."""
    r = subprocess.run(["dmesg"], capture_output=True, text=True, errors="replace")
    return r.stdout.splitlines() if r.returncode == 0 else None


def crash_lines(lines, since):
    """The fault lines (segfault, traps) logged after `since` (seconds since boot), parsed."""
    found = []
    for line in lines or []:
        m = KERNEL_LINE.match(line)
        if m and float(m["time"]) >= since and any(word in m["what"] for word, _ in SIGNALS):
            found.append({"tid": int(m["tid"]), "comm": m["comm"], "line": line,
                          "signal": next(sig for word, sig in SIGNALS if word in m["what"])})
    return found


def process_state(pid):
    """(state letter, exit signal of a zombie not reaped yet or None), or None once the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    # The exit status (field 52, here 52 - 3) is kept while the process waits to be reaped.
    code = int(fields[49]) if fields[0] == "Z" and len(fields) > 49 else None
    return fields[0], (code & 0x7F or None) if code is not None else None


def boot_seconds():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


class ProgramWatch:
    """Watches the program of `app` and the web processes it has when the watch begins."""

    def __init__(self, app):
        self.app = app
        self.since = boot_seconds() - 1
        self.started = time.time()
        self.pids = {app.app_pid: "the program", **{p: "its web process" for p in web_processes(app.app_pid)}}
        self.tids = {}
        self.exit_signals = {}
        try:
            self.cwd = os.readlink(f"/proc/{app.app_pid}/cwd")
        except OSError:
            self.cwd = None
        self.alive()

    def alive(self):
        """Whether every watched process still runs; notes their threads as it goes."""
        ok = True
        for pid in self.pids:
            state = process_state(pid)
            if state and state[1]:
                self.exit_signals[pid] = state[1]
            if not state or state[0] in ("Z", "X"):
                ok = False
                continue
            try:
                for tid in os.listdir(f"/proc/{pid}/task"):
                    self.tids[int(tid)] = pid
            except OSError:
                pass
        return ok

    def report(self):
        """What ended, with its signal, the kernel's line and its core file, as far as they are known."""
        if self.alive():
            return "the program and its web processes are running"
        lines = kernel_log()
        faults = crash_lines(lines, self.since)
        program_gone = not self.running(self.app.app_pid)
        parts = []
        for pid, who in self.pids.items():
            if self.running(pid):
                continue
            mine = [f for f in faults if self.tids.get(f["tid"]) == pid]
            if pid != self.app.app_pid and program_gone and not mine:
                parts.append(f"{who} (pid {pid}) ended with it")
                continue
            text = f"{who} (pid {pid}) died"
            if mine:
                text += f" of {mine[0]['signal']} in thread {mine[0]['comm']!r}: {mine[0]['line'].strip()}"
            elif pid in self.exit_signals:
                text += f" of signal {self.exit_signals[pid]}"
            elif lines is None:
                text += ", signal unknown (the kernel log cannot be read here)"
            else:
                text += ", no kernel line of its threads"
            core = self.core_of(pid)
            if core:
                text += f"; core {core}"
            parts.append(text)
        others = [f["line"].strip() for f in faults if f["tid"] not in self.tids]
        if others:
            parts.append("kernel fault lines of threads not seen (maybe other programs'): " + " | ".join(others[:4]))
        return "; ".join(parts)

    @staticmethod
    def running(pid):
        state = process_state(pid)
        return bool(state) and state[0] not in ("Z", "X")

    def core_of(self, pid):
        """Its core file: core.PID, or a plain "core" for the program (web processes dump elsewhere)."""
        if not self.cwd:
            return None
        for name in [f"core.{pid}"] + (["core"] if pid == self.app.app_pid else []):
            path = os.path.join(self.cwd, name)
            if os.path.exists(path) and os.path.getmtime(path) >= self.started:
                return path
        return None
