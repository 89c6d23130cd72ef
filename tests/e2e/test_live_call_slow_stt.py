"""A live call on a machine with a busy loop on every core, whose speech-to-text provider (a multipart
form sent through the HTTP plugin) answers only after 12-15 s or stalls until the page gives up: the
program's answers to those long-held calls come after the web view has let go of the script context
the calls arrived in. After the last answer the call stays quiet for 30 s (long enough for the web
view to let go of its contexts again), and the program is still running, with every transcribed
utterance and its answer stored."""

import json
import os
import subprocess
import time
import unittest

from harness import wait_until
from overlay_helpers import CAPTURE_START_BOUND, call_messages
from busy_cores import BusyCores
from slow_stt import STALL, SlowSttCall

ANSWER = {"signals": {}, "response": "Ask which team signs the order."}
# Played one at a time, each once the one before has ended; each transcription waits `delay` seconds
# at the provider. None stalls until the page gives up at its own 30 s limit, so that utterance ends
# as an error and is not stored. Nothing else is asked of the pages meanwhile, so the web view lets
# go of the script context each long call came in before it is answered.
UTTERANCES = [
    ("We would need the finance team to agree", 12),
    ("Can you hold the price until March", None),
    ("Send me the contract next week please", 15),
]
QUIET = 30


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class LiveCallWithSlowSpeechService(SlowSttCall, unittest.TestCase):
    SPEECH = UTTERANCES

    def test_slow_and_stalled_transcriptions_leave_the_program_running_and_the_call_stored(self):
        raw = json.dumps(ANSWER)
        self.fake.script_chat([raw[k:k + 24] for k in range(0, len(raw), 24)])
        watch = self.app.watch
        type(self).busy = BusyCores()
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.app.invoke("dashboard", "get_capture_status"), timeout=CAPTURE_START_BOUND))

        # When each utterance's transcription has ended: answered, given up by the page, answered.
        ended = [lambda: self.stt.answered == 1, lambda: self.stt.given_up == 1, lambda: self.stt.answered == 2]
        for i, (wav, done) in enumerate(zip(self.speech, ended), start=1):
            subprocess.run(["paplay", "-d", "ci_sink", wav], check=True)
            self.assertTrue(wait_until(lambda: self.stt.requests == i, timeout=60), (i, self.stt.requests))
            self.assertTrue(wait_until(done, timeout=STALL), (i, self.stt.answered, self.stt.given_up))
        want = [("user", UTTERANCES[0][0]), ("assistant", ANSWER["response"]),
                ("user", UTTERANCES[2][0]), ("assistant", ANSWER["response"])]
        self.assertTrue(wait_until(lambda: call_messages(self.app) == want, timeout=60), call_messages(self.app))

        # Quiet: nothing is said and nothing is asked of the pages for a while.
        deadline = time.monotonic() + QUIET
        while time.monotonic() < deadline:
            self.assertTrue(watch.alive(), f"during the quiet after the call: {watch.note()}")
            time.sleep(1)
        self.assertTrue(watch.alive(), watch.note())
        self.assertEqual(call_messages(self.app), want)
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: not self.app.invoke("dashboard", "get_capture_status"), timeout=20))


if __name__ == "__main__":
    unittest.main()
