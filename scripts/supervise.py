#!/usr/bin/env python3
"""Runs a command so that every process it starts ends with it.

    supervise.py CMD...

A test runner may end its direct child with SIGKILL (ctest does on a time limit), which no
trap sees, and daemons detach from their parents. So this process only waits and passes
its exit status on: a keeper detached from it (in a session of its own, not its child)
becomes the child subreaper of the command, so every process of the command's tree stays below it even after its parent
exits. When the command ends, or this process dies, the keeper stops what is left of the
tree (SIGTERM, then SIGKILL after a grace period) and removes the temporary folder it gave
the command as TMPDIR. Standard library only.
"""
import ctypes
import os
import select
import shutil
import signal
import sys
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
# A stopping program (a sound server, a web view) gets this long before SIGKILL.
GRACE_SECONDS = 10.0
STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def descendants(root):
    """Process ids below root, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The name may hold spaces and parentheses: the fields follow its last ')'.
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z":
            children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def reap(command_pid, status):
    """Collects every exited child; returns the command's wait status once it has one."""
    while True:
        try:
            pid, st = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return status
        if pid == 0:
            return status
        if pid == command_pid:
            status = st


def stop_tree(wakeup, command_pid, status):
    """Ends every process below this one; returns the command's wait status."""
    me = os.getpid()
    deadline = time.monotonic() + GRACE_SECONDS
    termed, killed = set(), False
    while True:
        status = reap(command_pid, status)
        left = descendants(me)
        if not left:
            return status
        late = time.monotonic() > deadline
        for pid in left:
            if late or pid not in termed:
                try:
                    os.kill(pid, signal.SIGKILL if late else signal.SIGTERM)
                except ProcessLookupError:
                    pass
                termed.add(pid)
        if late and killed and time.monotonic() > deadline + GRACE_SECONDS:
            print(f"supervise: processes {left} did not end", file=sys.stderr)
            return status
        killed = killed or late
        select.select([wakeup], [], [], 0.2)
        drain(wakeup)


def drain(fd):
    try:
        while os.read(fd, 512):
            pass
    except BlockingIOError:
        pass


def keeper(cmd, parent_alive, tmp):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("supervise: cannot become the subreaper", file=sys.stderr)
    wakeup, wakeup_w = os.pipe()
    os.set_blocking(wakeup, False)
    os.set_blocking(wakeup_w, False)
    signal.set_wakeup_fd(wakeup_w)
    stopping = []
    signal.signal(signal.SIGCHLD, lambda *_: None)
    for s in STOP_SIGNALS:
        signal.signal(s, lambda n, _f: stopping.append(n))

    env = dict(os.environ, TMPDIR=tmp, HALVORA_SUPERVISED="1")
    command_pid = os.fork()
    if command_pid == 0:
        for s in (*STOP_SIGNALS, signal.SIGCHLD):
            signal.signal(s, signal.SIG_DFL)
        try:
            os.execvpe(cmd[0], cmd, env)
        except OSError as e:
            print(f"supervise: {cmd[0]}: {e.strerror}", file=sys.stderr)
            os._exit(127)

    status = None
    while status is None and not stopping:
        status = reap(command_pid, status)
        if status is not None:
            break
        ready, _, _ = select.select([wakeup, parent_alive], [], [])
        if parent_alive in ready:
            break  # the parent is gone (killed): nobody waits for the command any more
        drain(wakeup)
    status = stop_tree(wakeup, command_pid, status)
    shutil.rmtree(tmp, ignore_errors=True)
    if status is None:
        return 128 + (stopping[0] if stopping else signal.SIGKILL)
    code = os.waitstatus_to_exitcode(status)
    return 128 - code if code < 0 else code


def main():
    cmd = sys.argv[1:]
    if not cmd:
        print("usage: supervise.py CMD...", file=sys.stderr)
        return 2
    tmp = tempfile.mkdtemp(prefix="halvora-run.")
    # The keeper reads end of file from this pipe once this process has ended, however it ended.
    alive_r, alive_w = os.pipe()
    # The keeper writes its pid, then the command's exit code.
    report_r, report_w = os.pipe()
    middle = os.fork()
    if middle == 0:
        # The keeper is no child of this process: a runner that kills this process's whole
        # tree by parent ids (ctest does) must not reach it before it has stopped the command.
        os.setsid()
        if os.fork() != 0:
            os._exit(0)
        code = 1
        try:
            os.close(alive_w)
            os.close(report_r)
            os.write(report_w, f"{os.getpid()}\n".encode())
            code = keeper(cmd, alive_r, tmp)
            os.write(report_w, f"{code}\n".encode())
        finally:
            os._exit(code)
    os.close(alive_r)
    os.close(report_w)
    os.waitpid(middle, 0)
    with os.fdopen(report_r) as report:
        keeper_pid = int(report.readline() or 0)
        for s in STOP_SIGNALS:
            signal.signal(s, lambda n, _f: keeper_pid and os.kill(keeper_pid, n))
        code = report.readline().strip()
    if not code:
        print("supervise: the keeper ended without an exit code", file=sys.stderr)
        return 1
    return int(code)


if __name__ == "__main__":
    sys.exit(main())
