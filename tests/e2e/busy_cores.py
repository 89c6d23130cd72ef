"""Load beside a journey: one busy loop per core, until stopped."""

import os
import subprocess
import sys


class BusyCores:
    """Stopped by their own ids, never by name: the machine may hold others' loops."""

    def __init__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(os.cpu_count() or 1)]

    def stop(self):
        for p in self.procs:
            p.kill()
            p.wait()
