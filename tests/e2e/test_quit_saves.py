"""Quitting right after a call's reply, in the real program: the call stores its conversation half
a second after its last change, and the program's end waits for that save. An utterance played into
the sound server is transcribed and answered by the fake hosted service; the moment the reply shows
the user quits (a real click on the dashboard's "Quit Halvora", or SIGTERM), and the reply is then
found in the database file.

Run: scripts/with-xvfb.sh --wm scripts/with-pulse.sh python3 tests/e2e/test_quit_saves.py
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

from harness import wait_until
from overlay_helpers import CAPTURE_START_BOUND, FakeService, Overlay, configure, sh, start_app

DASHBOARD_TITLE = "Halvo AI - Dashboard"
SHOWN = "const a = document.querySelector('[data-ai-response-text]'); return a ? a.innerText.trim() : null"
UTTERANCES = ["Your price is too high for our team", "We already work with another vendor", "Can you send the contract today"]


def stored_replies(db):
    """The call's assistant messages in the database file."""
    with sqlite3.connect(db, timeout=30) as c:
        return [r[0] for r in c.execute(
            "SELECT m.content FROM messages m JOIN conversations c ON c.id = m.conversation_id "
            "WHERE c.id LIKE 'sysaudio_conv_%' AND m.role = 'assistant' ORDER BY m.timestamp")]


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class QuitRightAfterAReply(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="halvora-e2e-quit-")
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
        def point_at_quit():
            # The pointer waits over the entry, so the click follows the reply at once.
            find = ("const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Quit Halvora');"
                    "const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]")
            x, y = self.app.run_js("dashboard", find)
            g = self.app.x_window(DASHBOARD_TITLE).geometry()
            sh("mousemove", "--sync", int(g["x"] + x), int(g["y"] + y))

        reply = self.reply_within_the_save_delay(lambda: sh("click", 1), point_at_quit)
        self.assertTrue(self.ended())
        self.assertEqual(stored_replies(self.db)[-1:], [reply])

    def test_a_termination_signal(self):
        reply = self.reply_within_the_save_delay(lambda: os.kill(self.app.app_pid, signal.SIGTERM))
        self.assertTrue(self.ended())
        self.assertEqual(stored_replies(self.db)[-1:], [reply])


if __name__ == "__main__":
    unittest.main()
