"""Memory and threads of every running copy of a program and its web processes, over a soak.

    python3 bench/soak_watch.py BINARY OUT.csv [SECONDS_BETWEEN]

Samples each process whose executable is BINARY, and its descendants, until interrupted; then
prints, per program, its own and its web processes' resident memory (MB) and thread counts at
the first and the last sample."""

import csv
import os
import signal
import sys
import time


def read_status(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return fields["Name"].strip(), int(fields["VmRSS"].split()[0]) // 1024, int(fields["Threads"])
    except (OSError, KeyError, ValueError):
        return None


def children():
    tree = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            tree.setdefault(ppid, []).append(int(entry))
    return tree


def programs(binary):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == binary:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def sample(binary, writer):
    tree = children()
    now = time.time()
    for program in programs(binary):
        todo = [program]
        while todo:
            pid = todo.pop()
            todo += tree.get(pid, [])
            status = read_status(pid)
            if status:
                writer.writerow([f"{now:.0f}", program, pid, *status])


def summary(path):
    first, last = {}, {}
    with open(path) as f:
        for t, program, pid, name, rss, threads in csv.reader(f):
            key = (program, pid, name)
            first.setdefault(key, (t, rss, threads))
            last[key] = (t, rss, threads)
    for key in sorted(first):
        (t0, r0, n0), (t1, r1, n1) = first[key], last[key]
        print(f"program {key[0]} {key[2]} {key[1]}: {r0} -> {r1} MB, {n0} -> {n1} threads over {int(t1) - int(t0)} s")


def main():
    binary, out = os.path.realpath(sys.argv[1]), sys.argv[2]
    every = float(sys.argv[3]) if len(sys.argv) > 3 else 30
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    with open(out, "w", newline="") as f:
        writer = csv.writer(f)
        while not stop:
            sample(binary, writer)
            f.flush()
            deadline = time.time() + every
            while not stop and time.time() < deadline:
                time.sleep(0.5)
    summary(out)


if __name__ == "__main__":
    main()
