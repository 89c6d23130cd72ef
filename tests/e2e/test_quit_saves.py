"""Quitting right after a reply, in the real program.

A call stores its conversation half a second after its last change, and the program's end waits for
that save: an utterance played into the sound server is transcribed and answered by the fake hosted
service; the moment the reply shows the user quits (a real click on the dashboard's "Quit Halvora",
or SIGTERM), and the reply is then found in the database file.

A question typed into the bar is pending work from the moment it is sent until its exchange is
stored: the answer shows whole while its stream is still open, SIGTERM comes at once, on a machine
made busy by the test or beside a dashboard whose own pending work is long, and the exchange is in
the database afterwards.

Run: scripts/with-xvfb.sh --wm scripts/with-pulse.sh python3 tests/e2e/test_quit_saves.py
"""

import json
import os
import signal
import subprocess
import sys
import time
import unittest

from harness import wait_until
from overlay_helpers import CAPTURE_START_BOUND, FreshBar, point_at_quit, sh, stored_messages

SHOWN = "const a = document.querySelector('[data-ai-response-text]'); return a ? a.innerText.trim() : null"
UTTERANCES = ["Your price is too high for our team", "We already work with another vendor", "Can you send the contract today"]


def stored_replies(db):
    """The call's assistant messages in the database file."""
    return [content for role, content in stored_messages(db, "sysaudio_conv_%") if role == "assistant"]


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class QuitRightAfterAReply(FreshBar, unittest.TestCase):
    hosted = True

    def reply_within_the_save_delay(self, quit, get_ready=lambda: None):
        """Starts a call and plays utterances until one's reply shows before it is stored, then quits at once."""
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.app.invoke("dashboard", "get_capture_status"), timeout=CAPTURE_START_BOUND))
        get_ready()
        for n, spoken in enumerate(UTTERANCES):
            wav = os.path.join(self.tmp, f"u{n}.wav")
            subprocess.run(["espeak-ng", "-w", wav, spoken], check=True)
            reply = f"Reply number {n}."
            self.fake.control("script", {"path": "/stt/primary", "response": {
                "status": 200, "headers": [["Content-Type", "application/json"]], "body": json.dumps({"text": spoken})}})
            self.fake.script_chat([json.dumps({"response": reply})])
            subprocess.run(["paplay", "-d", "ci_sink", wav], check=True)
            deadline = time.time() + 40
            while self.app.run_js("main", SHOWN) != reply and time.time() < deadline:
                time.sleep(0.02)
            self.assertEqual(self.app.run_js("main", SHOWN), reply)
            if reply in stored_replies(self.db):
                continue  # the save came before the quit could: try the next utterance
            quit()
            return reply
        self.fail("every reply was stored before the quit")

    def ended(self):
        return self.app.app_exit_code(timeout=30) is not None

    def test_the_dashboards_quit_entry(self):
        # The pointer waits over the entry, so the click follows the reply at once.
        reply = self.reply_within_the_save_delay(lambda: sh("click", 1), lambda: point_at_quit(self.app))
        self.assertTrue(self.ended())
        self.assertEqual(stored_replies(self.db)[-1:], [reply])

    def test_a_termination_signal(self):
        reply = self.reply_within_the_save_delay(lambda: os.kill(self.app.app_pid, signal.SIGTERM))
        self.assertTrue(self.ended())
        self.assertEqual(stored_replies(self.db)[-1:], [reply])


QUESTION = "What should I say about the price"
ANSWER = "Lead with the value first."
# The dashboard's own pending work, long and never settling: a busy 1.9 s on the web
# process's one thread, then a hundred thousand works that never end.
LONG_DASHBOARD_WORK = """
const host = window.__HALVORA__;
host.beforeExit(() => { const t = Date.now(); while (Date.now() - t < 1900) {} });
for (let i = 0; i < 100000; i++) host.beforeExit(() => new Promise(() => {}));
"""


class QuitRightAfterAnAnswer(FreshBar, unittest.TestCase):
    def setUp(self):
        self.load = []
        super().setUp()

    def tearDown(self):
        for p in self.load:
            p.kill()
            p.wait()
        super().tearDown()

    def load_the_machine(self):
        """A busy loop per core for the rest of the test; each ends by itself within a minute."""
        spin = "import time\nend = time.monotonic() + 60\nwhile time.monotonic() < end: pass"
        for _ in range(os.cpu_count() or 2):
            self.load.append(subprocess.Popen([sys.executable, "-c", spin], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def quit_as_the_answer_shows(self):
        # The stream ends only after the signal, as it can on a busy machine: the answer is whole
        # on screen before its exchange can be stored.
        self.fake.script_chat(["Lead with ", "the value first."], end_gate="end")
        self.bar.ask(QUESTION)
        shown = lambda: (self.bar.answer_text() or "").strip()
        deadline = time.time() + 40
        while shown() != ANSWER and time.time() < deadline:
            time.sleep(0.02)
        self.assertEqual(shown(), ANSWER)
        os.kill(self.app.app_pid, signal.SIGTERM)
        self.fake.open_gate("end")
        self.assertIsNotNone(self.app.app_exit_code(timeout=30))

    def stored_exchanges(self):
        return stored_messages(self.db, "conv_%")

    def test_a_termination_signal_on_a_loaded_machine(self):
        self.load_the_machine()
        self.quit_as_the_answer_shows()
        self.assertEqual(self.stored_exchanges(), [("user", QUESTION + "[FROM:SELLER]"), ("assistant", ANSWER)])

    def test_the_dashboards_long_pending_work_leaves_the_bars_save_its_time(self):
        self.app.run_js("dashboard", LONG_DASHBOARD_WORK)
        self.quit_as_the_answer_shows()
        self.assertEqual(self.stored_exchanges(), [("user", QUESTION + "[FROM:SELLER]"), ("assistant", ANSWER)])


if __name__ == "__main__":
    unittest.main()
