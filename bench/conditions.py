"""The machine's conditions beside a whole-process figure: the load average and the number
of WebKit web processes that are not the measured program's own. Both move the figures
(CPU contention; shared library pages split among every process that maps them), so each
bench prints them with its results, and a run on a busy machine says so.

    from conditions import conditions, describe
    before = conditions()
    ...                                     # the measured run
    print(describe(own=app.app_pid, since=before))
    # conditions: load average 1.02 0.87 0.60 (8 CPUs), foreign WebKit web processes 0

`own` is a process id (its descendants count as its own too) or a collection of them;
`since` is a reading taken when the run began, so the line covers both ends of it.
Standard library only.
"""

from __future__ import annotations

import os
from collections.abc import Iterable
from pathlib import Path

# A 1-minute load average above this marks the figures as taken on a busy machine.
BUSY_LOAD = 4.0

_WEB_PROCESS = "WebKitWebProcess"


def _children(pid: int) -> list[int]:
    try:
        return [int(c) for c in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
    except OSError:
        return []


def _tree(pid: int) -> set[int]:
    out, todo = set(), [pid]
    while todo:
        p = todo.pop()
        if p not in out:
            out.add(p)
            todo += _children(p)
    return out


def _own_pids(own: int | Iterable[int] | None) -> set[int]:
    if own is None:
        return set()
    roots = [own] if isinstance(own, int) else list(own)
    pids: set[int] = set()
    for p in roots:
        pids |= _tree(p)
    return pids


def _is_web_process(pid_dir: Path) -> bool:
    try:
        return os.path.basename(os.readlink(pid_dir / "exe")) == _WEB_PROCESS
    except OSError:
        pass
    try:  # another user's process: its short name (15 characters) is still readable
        return (pid_dir / "comm").read_text().strip() == _WEB_PROCESS[:15]
    except OSError:
        return False


def foreign_webkit_processes(own: int | Iterable[int] | None = None) -> int:
    """WebKit web processes on the machine that are not in `own`'s process trees."""
    mine = _own_pids(own)
    count = 0
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit() and int(entry.name) not in mine and _is_web_process(entry):
            count += 1
    return count


def conditions(own: int | Iterable[int] | None = None) -> dict:
    """The conditions now: {"load": (1, 5, 15-minute averages), "cpus", "foreign_webkit", "busy"}."""
    load = os.getloadavg()
    return {
        "load": tuple(round(v, 2) for v in load),
        "cpus": os.cpu_count(),
        "foreign_webkit": foreign_webkit_processes(own),
        "busy": load[0] > BUSY_LOAD,
    }


def describe(own: int | Iterable[int] | None = None, since: dict | None = None) -> str:
    """One printable line of the conditions now (and at `since`, the run's start, if given)."""
    now = conditions(own)
    load = " ".join(f"{v:.2f}" for v in now["load"])
    line = f"conditions: load average {load} ({now['cpus']} CPUs), foreign WebKit web processes {now['foreign_webkit']}"
    busy = now["busy"]
    if since is not None:
        line += (f"; at the start: load average {since['load'][0]:.2f}, "
                 f"foreign WebKit web processes {since['foreign_webkit']}")
        busy = busy or since["busy"]
    if busy:
        line += f"  ** BUSY MACHINE (load > {BUSY_LOAD:g}): figures not comparable with a quiet run **"
    return line


if __name__ == "__main__":
    print(describe())
