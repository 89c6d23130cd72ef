"""The program ends while an answer still streams, in the real program.

A question typed into the bar, and an utterance of a live call, get an answer whose stream stays
open: its first words show, the rest never comes. The program then ends by the dashboard's
"Quit Halvora", by SIGTERM to the program, or by SIGTERM to the program and its web processes at
once (as a session's end sends it: the page may be gone before the program asks it to finish its
work). After each end the database holds the question and the answer as far as it had come.

Run: scripts/with-xvfb.sh --wm scripts/with-pulse.sh python3 tests/e2e/test_end_while_streaming.py
"""

import json
import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
import unittest

from harness import wait_until, web_processes
from overlay_helpers import CAPTURE_START_BOUND, FakeService, Overlay, configure, provider_settings, sh, start_app

DASHBOARD_TITLE = "Halvo AI - Dashboard"
QUESTION = "What should I say about the price"
SPOKEN = "Your price is too high for our team"
FIRST_WORDS = "Lead with "


def script_open_stream(fake, first, rest):
    """The next chat answer: `first` at once, then `rest` and the end only once the gate "rest"
    opens, which no test does: the stream stays open until the program ends."""
    piece = lambda t: "data: " + json.dumps({"choices": [{"delta": {"content": t}}]}) + "\n\n"
    fake.control("script", {"path": "/v1/chat/completions", "response": {"headers": [["Content-Type", "text/event-stream"]], "pieces": [
        {"data": piece(first)}, {"data": piece(rest), "after_gate": "rest"}, {"data": "data: [DONE]\n\n"}]}})


def stored(db, kind):
    """Role and content of the messages of the conversations of `kind` ("conv" or "sysaudio_conv")."""
    if not db.exists():
        return []
    with sqlite3.connect(db, timeout=30) as c:
        return c.execute("SELECT m.role, m.content FROM messages m JOIN conversations c ON c.id = m.conversation_id "
                         "WHERE c.id LIKE ? ORDER BY m.timestamp", (kind + "_%",)).fetchall()


class Ends:
    """The three ends, each run while the answer streams."""

    def quit_from_the_dashboard(self):
        find = ("const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Quit Halvora');"
                "const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]")
        x, y = self.app.run_js("dashboard", find)
        g = self.app.x_window(DASHBOARD_TITLE).geometry()
        sh("mousemove", "--sync", int(g["x"] + x), int(g["y"] + y))
        sh("click", 1)

    def terminate_the_program(self):
        os.kill(self.app.app_pid, signal.SIGTERM)

    def terminate_the_program_and_its_pages(self):
        pids = [self.app.app_pid, *web_processes(self.app.app_pid)]
        for pid in pids:
            os.kill(pid, signal.SIGTERM)

    def end_and_read(self, end, kind):
        end()
        self.assertIsNotNone(self.app.app_exit_code(timeout=30))
        return stored(self.db, kind)


class EndWhileAnAnswerStreams(unittest.TestCase, Ends):
    def setUp(self):
        self.fake = FakeService()
        self.app = start_app(self.fake)
        configure(self.app, {**provider_settings(self.fake.base), "Halvora_api_enabled": "false"})
        self.db = self.app.app_data / "Halvora.db"
        self.bar = Overlay(self.app)
        self.bar.show()

    def tearDown(self):
        self.app.stop()
        self.fake.stop()

    def ask_and_end(self, end):
        script_open_stream(self.fake, FIRST_WORDS, "the value first.")
        self.bar.ask(QUESTION)
        self.assertTrue(wait_until(lambda: (self.bar.answer_text() or "").strip() == FIRST_WORDS.strip(), timeout=40))
        # The page may die with the program: what it stored until then is all there is.
        question = ("user", QUESTION + "[FROM:SELLER]")
        self.assertTrue(wait_until(lambda: stored(self.db, "conv") == [question, ("assistant", FIRST_WORDS)], timeout=20))
        return self.end_and_read(end, "conv")

    def test_each_end_keeps_the_question_and_the_answer_so_far(self):
        for name in ("quit_from_the_dashboard", "terminate_the_program", "terminate_the_program_and_its_pages"):
            with self.subTest(end=name):
                if name != "quit_from_the_dashboard":
                    self.tearDown()
                    self.setUp()
                self.assertEqual(self.ask_and_end(getattr(self, name)), [("user", QUESTION + "[FROM:SELLER]"), ("assistant", FIRST_WORDS)])


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class EndWhileACallsReplyStreams(unittest.TestCase, Ends):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="halvora-e2e-end-")
        self.fake = FakeService()
        self.app = start_app(self.fake)
        configure(self.app, {"Halvora_api_enabled": "true"})
        self.db = self.app.app_data / "Halvora.db"
        self.bar = Overlay(self.app)
        self.bar.show()

    def tearDown(self):
        self.app.stop()
        self.fake.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def speak_and_end(self, end):
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.app.invoke("dashboard", "get_capture_status"), timeout=CAPTURE_START_BOUND))
        wav = os.path.join(self.tmp, "u.wav")
        subprocess.run(["espeak-ng", "-w", wav, SPOKEN], check=True)
        self.fake.control("script", {"path": "/stt/primary", "response": {
            "status": 200, "headers": [["Content-Type", "application/json"]], "body": json.dumps({"text": SPOKEN})}})
        script_open_stream(self.fake, '{"response": "Reply ', 'number one."}')
        subprocess.run(["paplay", "-d", "ci_sink", wav], check=True)
        expected = [("user", SPOKEN), ("assistant", '{"response": "Reply ')]
        self.assertTrue(wait_until(lambda: stored(self.db, "sysaudio_conv") == expected, timeout=40))
        return self.end_and_read(end, "sysaudio_conv"), expected

    def test_each_end_keeps_the_utterance_and_the_reply_so_far(self):
        for name in ("quit_from_the_dashboard", "terminate_the_program", "terminate_the_program_and_its_pages"):
            with self.subTest(end=name):
                if name != "quit_from_the_dashboard":
                    self.tearDown()
                    self.setUp()
                found, expected = self.speak_and_end(getattr(self, name))
                self.assertEqual(found, expected)


if __name__ == "__main__":
    unittest.main()
