"""Crash lines of the kernel log: which are crashes, what they say, and which are ours."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from crash_lines import Process, Record, exec_mappings, follow, owner, parse_crash, parse_kmsg_record  # noqa: E402

JSC = "libjavascriptcoregtk-4.1.so.0.5.7"
OURS_JSC, THEIRS_JSC, WEB_JSC = 0x7f3a8ac00000, 0x7f0012400000, 0x7f1100000000

# (line, signal, thread name, thread id, faulting address, object, offset in it, mapping start)
CRASHES = [
    (f"halvora[4242]: segfault at 800000007 ip 00007f3a8c5a804e sp 00007ffd1c2b3a40 error 4 in "
     f"{JSC}[19a804e,7f3a8ac00000+1e00000] likely on CPU 3 (core 3, socket 0)",
     "SIGSEGV", "halvora", 4242, 0x800000007, JSC, 0x19a804e, OURS_JSC),
    (f"traps: halvora[4242] trap int3 ip:7f3a8c5a804e sp:7ffd1c2b3a40 error:0 in {JSC}[19a804e,7f3a8ac00000+1e00000]",
     "SIGTRAP", "halvora", 4242, None, JSC, 0x19a804e, OURS_JSC),
    # Older kernels give no offset in the file.
    ("halvora[4242]: segfault at 0 ip 00007f2e1c2a1b3c sp 00007ffd1c2b3a40 error 4 in libc.so.6[7f2e1c228000+155000]",
     "SIGSEGV", "halvora", 4242, 0, "libc.so.6", None, 0x7f2e1c228000),
    # A thread of the program, its name holding a space.
    (f"JSC Heap Collec[4250]: segfault at 10 ip 00007f3a8b000010 sp 00007f3a70bfe9c0 error 6 in "
     f"{JSC}[400010,7f3a8ac00000+1e00000] likely on CPU 9 (core 9, socket 0)",
     "SIGSEGV", "JSC Heap Collec", 4250, 0x10, JSC, 0x400010, OURS_JSC),
    # A jump to nowhere: no mapping to name.
    ("WebKitWebProces[5000]: segfault at 0 ip 0000000000000000 sp 00007ffc6a1e2f78 error 14 likely on CPU 1 "
     "(core 1, socket 0)", "SIGSEGV", "WebKitWebProces", 5000, 0, None, None, None),
    ("traps: pool-halvora[4301] general protection fault ip:7f2e1c2a1b3c sp:7f2e0bffe9c0 error:0 in "
     "libc.so.6[79b3c,7f2e1c228000+155000]", "SIGSEGV", "pool-halvora", 4301, None, "libc.so.6", 0x79b3c, 0x7f2e1c228000),
    (f"traps: halvora[4242] trap invalid opcode ip:7f3a8c5a8050 sp:7ffd1c2b3a40 error:0 in "
     f"{JSC}[19a8050,7f3a8ac00000+1e00000]", "SIGILL", "halvora", 4242, None, JSC, 0x19a8050, OURS_JSC),
]

NOT_CRASHES = [
    "Code: 00 01 5d c3 0f 1f 00 c3 0f 1f 80 00 00 00 00 f3 0f 1e fa e9 77 ff ff ff 55 48 89 e5 <c7> 00 01",
    "show_signal_msg: 5 callbacks suppressed",
    'audit: type=1701 audit(1766029431.120:88): auid=0 uid=0 pid=4242 comm="halvora" exe="/w/halvora" sig=11 res=1',
    "potentially unexpected fatal signal 11.",
    "EXT4-fs (vda): mounted filesystem r/w without journal. Quota mode: none.",
    "halvora[4242]: segfault reading the settings",
]


class ParseTest(unittest.TestCase):
    def test_crash_lines_are_read(self):
        for line, sig, comm, tid, address, obj, offset, start in CRASHES:
            with self.subTest(line=line):
                c = parse_crash(line)
                self.assertIsNotNone(c)
                self.assertEqual((c.signal, c.comm, c.tid, c.address, c.object, c.offset, c.start),
                                 (sig, comm, tid, address, obj, offset, start))

    def test_other_lines_are_not_crashes(self):
        for line in NOT_CRASHES:
            with self.subTest(line=line):
                self.assertIsNone(parse_crash(line))

    def test_description_names_the_address_and_the_place(self):
        c = parse_crash(CRASHES[0][0])
        self.assertEqual(c.describe(), "SIGSEGV (segfault at 0x800000007) in thread 'halvora' [4242], "
                                       f"ip 0x7f3a8c5a804e in {JSC}+0x19a804e")
        self.assertIn("trap int3", parse_crash(CRASHES[1][0]).describe())

    def test_kmsg_records(self):
        r = parse_kmsg_record("6,339,557302537,-;crasher[23709]: segfault at 800000007 ip 1\n SUBSYSTEM=x\n")
        self.assertEqual((r.seq, r.seconds, r.message), (339, 557.302537, "crasher[23709]: segfault at 800000007 ip 1"))
        self.assertEqual(parse_kmsg_record("6,12,5,c;a;b").message, "a;b")
        for bad in ("", "no fields here", "6,x,1,-;m", "6,1;m"):
            self.assertIsNone(parse_kmsg_record(bad), bad)

    def test_exec_mappings(self):
        maps = (f"55d0c0a00000-55d0c0b00000 r--p 00000000 fe:01 12 /work/build/halvora\n"
                f"55d0c0b00000-55d0c1f00000 r-xp 00100000 fe:01 12 /work/build/halvora\n"
                f"7f3a8ac00000-7f3a8ca00000 r-xp 00400000 fe:01 99 /usr/lib/x86_64-linux-gnu/{JSC}\n"
                f"7f3a90000000-7f3a90100000 rwxp 00000000 00:00 0 \n"
                f"7f3a91000000-7f3a91001000 r-xp 00000000 fe:01 7 /tmp/old.so (deleted)\n"
                f"7ffd1c200000-7ffd1c221000 rw-p 00000000 00:00 0 [stack]\n"
                f"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]\n")
        self.assertEqual(exec_mappings(maps), {("halvora", 0x55d0c0b00000), (JSC, OURS_JSC), ("old.so", 0x7f3a91000000)})


def records(*seqs):
    return [Record(seq, float(seq), f"line {seq}") for seq in seqs]


class FollowTest(unittest.TestCase):
    def test_records_dropped_between_reads_are_counted(self):
        for name, last, kept, want in [
            ("the next ones", 10, records(11, 12), (12, 0)),
            ("nothing new", 10, records(), (10, 0)),
            ("the ring buffer dropped 11 to 14", 10, records(15, 16), (16, 4)),
            ("a gap among them", 10, records(11, 13, 14), (14, 1)),
            ("the first read", None, records(3, 4), (4, 0)),
        ]:
            with self.subTest(name):
                self.assertEqual(follow(last, kept), want)


def seen():
    program = Process(4242, "halvora", 100.0, 200.0, {4242, 4250, 4301},
                      {("halvora", 0x55d0c0b00000), (JSC, OURS_JSC), ("libc.so.6", 0x7f2e1c228000)})
    web = Process(5000, "WebKitWebProcess", 110.0, 190.0, {5000, 5003}, {(JSC, WEB_JSC)})
    return program, web


class OwnerTest(unittest.TestCase):
    def test_whose_crash(self):
        program, web = seen()
        theirs = f"halvora[7777]: segfault at 0 ip 7f0012500000 sp 1 error 4 in {JSC}[100000,{THEIRS_JSC:x}+1e00000]"
        for name, line, at, want in [
            ("the program's main thread", CRASHES[0][0], 150.0, program),
            ("its thread, by the mapping", CRASHES[3][0], 150.0, program),
            ("a thread never seen, by the mapping",
             f"traps: halvora[4999] trap int3 ip:7f3a8c5a804e sp:1 error:0 in {JSC}[19a804e,7f3a8ac00000+1e00000]",
             150.0, program),
            ("its thread, by id, in code of no file",
             "JSC Heap Collec[4250]: segfault at 8 ip 00007f3a90000010 sp 1 error 4", 150.0, program),
            ("the web process, jumping to nowhere", CRASHES[4][0], 195.0, web),
            ("another run's program of the same names", theirs, 150.0, None),
            ("an id of ours reused after the process ended",
             "JSC Heap Collec[4250]: segfault at 8 ip 00007f3a90000010 sp 1 error 4", 260.0, None),
            ("an id of ours before the process was",
             "WebKitWebProces[5003]: segfault at 8 ip 8 sp 1 error 14", 20.0, None),
            ("an id of ours reused at once, by a process with the library elsewhere",
             f"JSC Heap Collec[4250]: segfault at 0 ip 7f0012500000 sp 1 error 4 in {JSC}[100000,{THEIRS_JSC:x}+1e00000]",
             150.0, None),
        ]:
            with self.subTest(name):
                self.assertIs(owner(parse_crash(line), at, [program, web]), want)


if __name__ == "__main__":
    unittest.main()
