#!/usr/bin/env python3
"""Runs a command and fails it when one of its processes crashed, even if the command passed.

    crashwatch.py --cores DIR [--also DIR...] -- CMD...

A test can pass while the program it drove died, or while one of the program's web processes
did. So everything the command starts carries a token in its environment, a thread here
notes the threads and the library mappings of those processes while they run, and afterwards
the kernel log's new crash lines (segfaults, traps) are matched against them. Other programs'
crashes in the same log (other people's runs of the same program too) are shown, not counted.

Cores: the limit on their size is lifted for the command; the e2e harness starts the program in
a folder under $HALVORA_CORE_DIR (a fresh one below DIR per run), other tests leave theirs in
their working folders (--also, only those written during the run). Each core is moved into the
run's folder below DIR, out of the way of later runs, and its backtrace printed where gdb is.
Exits with the command's status, or 1 when it passed but something crashed.
"""

from __future__ import annotations

import argparse
import os
import resource
import secrets
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from crash_lines import owner, parse_crash  # noqa: E402
from crash_sources import TOKEN_VARIABLE, Sampler, backtrace, find_cores, open_kernel_log, token_pids  # noqa: E402

SAMPLE_EVERY = 0.5


def watch(token: str, sampler: Sampler, log, stop: threading.Event) -> None:
    checked: dict = {}
    while True:
        sampler.sample(token_pids(token, checked))
        if log:
            log.read()
        if stop.wait(SAMPLE_EVERY):
            return


def report_kernel_crashes(log, why_not: str | None, processes) -> int:
    """Prints the crashes of the run's processes; answers how many."""
    if log is None:
        print(f"crashwatch: the kernel log cannot be read ({why_not}): crashes of this run not checked there")
        return 0
    records = log.read()
    if log.lost:
        print(f"crashwatch: {log.lost} kernel log line(s) were dropped before they were read: crashes among them not seen")
    ours = 0
    for record in records:
        crash = parse_crash(record.message)
        process = owner(crash, record.seconds, processes)
        if process is None:
            print(f"crashwatch: (not this run's) {record.message}")
            continue
        ours += 1
        print(f"crashwatch: CRASH of {process.name} (pid {process.pid}): {crash.describe()}\n"
              f"crashwatch:   kernel: {record.message}")
    return ours


def collect_cores(run_folder: Path, also: list[Path], since_time: float) -> list[Path]:
    """The run's cores, all moved into its own folder (the folder of every run's cores is
    not searched again: a core there was kept by some run)."""
    cores = find_cores([run_folder])
    for root in also:
        for core in find_cores([root]):
            if run_folder.parent in core.parents or core.stat().st_mtime < since_time:
                continue
            # Named by the folder it was left in: that is the test's.
            target = run_folder / str(core.relative_to(root)).replace("/", "_")
            core.rename(target)
            cores.append(target)
    return cores


def remove_empty_folders(folder: Path) -> None:
    for sub in sorted(folder.rglob("*"), reverse=True):
        if sub.is_dir() and not any(sub.iterdir()):
            sub.rmdir()
    if not any(folder.iterdir()):
        folder.rmdir()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cores", type=Path, required=True, help="where each run's cores are kept")
    parser.add_argument("--also", type=Path, action="append", default=[], help="folders where tests leave cores")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    started = time.time()
    run_folder = args.cores.resolve() / (time.strftime("run-%Y%m%d-%H%M%S-") + str(os.getpid()))
    run_folder.mkdir(parents=True)
    token = secrets.token_hex(8)
    env = dict(os.environ, **{TOKEN_VARIABLE: token, "HALVORA_CORE_DIR": str(run_folder)})
    soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))

    log, why_not = open_kernel_log()
    sampler, stop = Sampler(), threading.Event()
    watcher = threading.Thread(target=watch, args=(token, sampler, log, stop), daemon=True)
    watcher.start()
    try:
        status = subprocess.run(args.command, env=env).returncode
    except KeyboardInterrupt:
        status = 130
    stop.set()
    watcher.join()

    crashes = report_kernel_crashes(log, why_not, list(sampler.processes.values()))
    cores = collect_cores(run_folder, [p.resolve() for p in args.also], started)
    for core in cores:
        print(f"crashwatch: core kept: {core}\n{backtrace(core)}")
    remove_empty_folders(run_folder)
    if crashes or cores:
        print(f"crashwatch: {crashes} crash(es) of this run's processes in the kernel log, {len(cores)} core(s)")
        return status or 1
    print("crashwatch: no crash of this run's processes")
    return status


if __name__ == "__main__":
    sys.exit(main())
