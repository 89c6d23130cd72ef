"""Reading crashes out of kernel log lines, and telling whose they are. No I/O here.

The kernel logs an unhandled fault as one of

    halvora[123]: segfault at 800000007 ip 00007f... sp 00007f... error 4 in libx.so[1a804e,7f...+1e00000] ...
    traps: halvora[123] trap int3 ip:7f... sp:7f... error:0 in libx.so[19a804e,7f...+1e00000]

where the name is the crashing thread's (a thread of the program may be called "pool-halvora"
or "JSC Heap Collec", and another engineer's copy of the program has the same names) and the
number is the thread's id, not the process's. So a crash is ours when that id is one of the
threads seen in our processes, or when the mapping it names starts where one of our processes
had that file mapped: with address-space randomisation no other process has it there.
"""

from __future__ import annotations

import re
import signal
from dataclasses import dataclass, field

# "in NAME[OFFSET,START+SIZE]" on recent kernels, "in NAME[START+SIZE]" on older ones.
_WHERE = r"(?: in (?P<object>[^\[\s]+)\[(?:(?P<offset>[0-9a-f]+),)?(?P<start>[0-9a-f]+)\+(?P<size>[0-9a-f]+)\])?"
_SEGFAULT = re.compile(r"^(?P<comm>.+)\[(?P<tid>\d+)\]: segfault at (?P<address>[0-9a-f]+) ip (?P<ip>[0-9a-f]+)"
                       r" sp [0-9a-f]+ error [0-9a-f]+" + _WHERE)
_TRAP = re.compile(r"^traps: (?P<comm>.+)\[(?P<tid>\d+)\] (?P<kind>.+?) ip:(?P<ip>[0-9a-f]+)"
                   r" sp:[0-9a-f]+ error:[0-9a-f]+" + _WHERE)

_TRAP_SIGNALS = (("int3", signal.SIGTRAP), ("invalid opcode", signal.SIGILL), ("divide error", signal.SIGFPE),
                 ("general protection", signal.SIGSEGV), ("stack segment", signal.SIGBUS))


@dataclass(frozen=True)
class Crash:
    comm: str
    tid: int
    signal: str          # SIGSEGV, SIGTRAP, ...
    kind: str            # "segfault" or the trap's own name ("trap int3")
    ip: int
    address: int | None  # the faulting address of a segfault
    object: str | None   # the file mapped where ip is
    offset: int | None   # ip's offset in that file
    start: int | None    # where the mapping holding ip starts
    line: str

    def where(self) -> str:
        if self.object is None:
            return f"ip {self.ip:#x}"
        offset = f"+{self.offset:#x}" if self.offset is not None else f" (mapping at {self.start:#x})"
        return f"ip {self.ip:#x} in {self.object}{offset}"

    def describe(self) -> str:
        at = f" at {self.address:#x}" if self.address is not None else ""
        return f"{self.signal} ({self.kind}{at}) in thread '{self.comm}' [{self.tid}], {self.where()}"


def parse_crash(message: str) -> Crash | None:
    """The crash a kernel log message reports, or None for any other line."""
    m = _SEGFAULT.match(message)
    if m:
        sig, kind, address = "SIGSEGV", "segfault", int(m["address"], 16)
    else:
        m = _TRAP.match(message)
        if not m:
            return None
        kind, address = m["kind"], None
        sig = next((s.name for k, s in _TRAP_SIGNALS if k in kind), "SIGSEGV")

    def hex_or_none(name):
        return int(m[name], 16) if m[name] is not None else None
    return Crash(comm=m["comm"], tid=int(m["tid"]), signal=sig, kind=kind, ip=int(m["ip"], 16), address=address,
                 object=m["object"], offset=hex_or_none("offset"), start=hex_or_none("start"), line=message)


@dataclass(frozen=True)
class Record:
    seq: int
    seconds: float   # since boot, on the clock of time.monotonic()
    message: str


def parse_kmsg_record(record: str) -> Record | None:
    """One /dev/kmsg record: "prio,seq,usec,flags;message\\n KEY=value..."."""
    head, sep, rest = record.partition(";")
    fields = head.split(",")
    if not sep or len(fields) < 3 or not fields[1].isdigit() or not fields[2].isdigit():
        return None
    return Record(int(fields[1]), int(fields[2]) / 1e6, rest.split("\n", 1)[0])


def follow(last_seq: int | None, records: list[Record]) -> tuple[int | None, int]:
    """(number of the last record, how many were lost before these): the numbers run on by
    one, so a gap is records the ring buffer dropped before they were read."""
    lost = 0
    for r in records:
        if last_seq is not None and r.seq > last_seq + 1:
            lost += r.seq - last_seq - 1
        last_seq = r.seq
    return last_seq, lost


def exec_mappings(maps_text: str) -> set[tuple[str, int]]:
    """(file name, start) of each executable file mapping in a /proc/PID/maps text."""
    found = set()
    for line in maps_text.splitlines():
        parts = line.split(None, 5)
        if len(parts) == 6 and "x" in parts[1] and parts[5].startswith("/"):
            found.add((parts[5].rsplit("/", 1)[-1].removesuffix(" (deleted)"), int(parts[0].split("-")[0], 16)))
    return found


@dataclass
class Process:
    """What was seen of one of our processes while it ran."""
    pid: int
    name: str
    first_seen: float    # time.monotonic()
    last_seen: float
    threads: set[int] = field(default_factory=set)
    mappings: set[tuple[str, int]] = field(default_factory=set)


# How long after its last sighting a process of ours can still be the one a thread id names
# (the sampling interval and the kernel clock's drift from ours, generously).
THREAD_ID_GRACE = 5.0


def owner(crash: Crash, seconds: float, processes: list[Process]) -> Process | None:
    """The process of ours that crashed at `seconds`, if any. The mapping decides where the line
    names one we saw; a thread id alone is weaker, since ids are reused (the kernel may hand out
    only 32768): it counts only while that process was running, and not where the process had
    the named file mapped elsewhere."""
    if crash.object is not None:
        for p in reversed(processes):
            if (crash.object, crash.start) in p.mappings:
                return p
    for p in reversed(processes):
        if crash.tid != p.pid and crash.tid not in p.threads:
            continue
        if not p.first_seen - THREAD_ID_GRACE <= seconds <= p.last_seen + THREAD_ID_GRACE:
            continue
        if crash.object is not None and any(name == crash.object for name, _ in p.mappings):
            continue
        return p
    return None
