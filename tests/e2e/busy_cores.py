"""Load beside a journey: one busy loop per core, until stopped (HALVORA_BUSY_LOOPS_PER_CORE
sets how many: 0 where the machine is loaded from outside, as in a soak)."""

import os
import subprocess
import sys


class BusyCores:
    """Stopped by their own ids, never by name: the machine may hold others' loops."""

    def __init__(self):
        count = int(os.environ.get("HALVORA_BUSY_LOOPS_PER_CORE", "1")) * (os.cpu_count() or 1)
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]

    def stop(self):
        for p in self.procs:
            p.kill()
            p.wait()
