"""A live call of several minutes beside a busy loop on every core: twelve utterances whose
transcriptions (a multipart form sent through the HTTP plugin) come back slowly, stall until the
page gives up, or overlap (the next utterance spoken while two or three are still being
transcribed), with quiet spells long enough for the web view to let go of its script contexts.
The program and its web processes run to the end, and every transcribed utterance is stored with
its answer, in the order they were transcribed."""

import json
import os
import sqlite3
import subprocess
import time
import unittest

from harness import wait_until
from overlay_helpers import CAPTURE_START_BOUND, call_messages, conversations
from busy_cores import BusyCores
from slow_stt import STALL, SlowSttCall

ANSWER = {"signals": {}, "response": "Ask who signs off on the budget."}
# What comes after an utterance is heard: the next one at once (its transcription overlaps this
# one's), the next once this one has ended, or the next after a quiet spell.
NEXT, ENDED, QUIET = "next", "ended", "quiet"
QUIET_SECONDS = 15
# (words, seconds the transcription takes or None for a stall, what comes after). The speech
# service answers one at a time in the order asked, each once the answer before it is stored, so
# overlapping answers never supersede each other; every wait stays well inside the page's 30 s.
PLAN = [
    ("We would need the finance team to agree", 12, ENDED),
    ("Can you hold the price until March", None, NEXT),
    ("Send me the contract next week please", 14, NEXT),
    ("Our budget is fixed for this quarter", 4, ENDED),
    ("Who else should join the next meeting", 15, QUIET),
    ("We tried a similar tool last year", 13, NEXT),
    ("The pilot has to start in April", 6, NEXT),
    ("Does the price include the training", 2, ENDED),
    ("I am not sure the team will use it", None, NEXT),
    ("Let me check with our lawyer first", 12, ENDED),
    ("Can you send the security documents", 16, QUIET),
    ("We can sign once legal agrees", 8, ENDED),
]
# A soak plays the plan several times over (about 3.5 minutes each).
PLAN = PLAN * int(os.environ.get("HALVORA_LONG_CALL_ROUNDS", "1"))
FINAL_QUIET = 30


def stored_answers(app):
    """How many answers the stored calls hold; 0 while the database is busy."""
    try:
        return sum(1 for cid, _, messages in conversations(app) if cid.startswith("sysaudio_conv_")
                   for role, _ in messages if role == "assistant")
    except (sqlite3.Error, ValueError):
        return 0


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class LongLiveCall(SlowSttCall, unittest.TestCase):
    SPEECH = [(text, delay) for text, delay, _ in PLAN]

    @classmethod
    def stt_ready(cls):
        return lambda: stored_answers(cls.app) >= cls.stt.answered

    def until(self, predicate, timeout, what):
        """Waits for `predicate`, failing at once, with how it ended, when the program dies."""
        def check():
            if not self.watch.alive():
                self.fail(f"{what}: {self.watch.note()}; heard {self.stt.requests}, "
                          f"transcribed {self.stt.answered_texts}, given up {self.stt.given_up}")
            return predicate()
        self.assertTrue(wait_until(check, timeout=timeout, interval=0.25),
                        f"{what}: heard {self.stt.requests}, answered {self.stt.answered}, given up {self.stt.given_up}")

    def test_a_long_call_with_slow_stalled_and_overlapping_transcriptions_is_stored_whole(self):
        raw = json.dumps(ANSWER)
        self.fake.script_chat([raw[k:k + 24] for k in range(0, len(raw), 24)])
        self.watch = self.app.watch
        type(self).busy = BusyCores()
        self.bar.click("[data-live-call-button]")
        self.until(lambda: self.app.invoke("dashboard", "get_capture_status"), CAPTURE_START_BOUND, "the call starts")
        ended = lambda: self.stt.answered + self.stt.given_up

        for i, (wav, (text, _, after)) in enumerate(zip(self.speech, PLAN), start=1):
            subprocess.run(["paplay", "-d", "ci_sink", wav], check=True)
            self.until(lambda: self.stt.requests == i, 60, f"utterance {i} is heard")
            if after in (ENDED, QUIET):
                self.until(lambda: ended() == i, STALL, f"utterance {i} ends")
            if after == QUIET:
                deadline = time.monotonic() + QUIET_SECONDS
                self.until(lambda: time.monotonic() > deadline, 2 * QUIET_SECONDS, f"the quiet after utterance {i}")

        stalls = sum(1 for _, delay, _ in PLAN if delay is None)
        self.until(lambda: ended() == len(PLAN), STALL, "every transcription ends")
        self.assertEqual((self.stt.answered, self.stt.given_up), (len(PLAN) - stalls, stalls),
                         "a slow transcription was given up by the page: the plan's waits no longer fit")
        want = [m for text in self.stt.answered_texts for m in (("user", text), ("assistant", ANSWER["response"]))]
        self.until(lambda: call_messages(self.app) == want, 60, "the call is stored")

        deadline = time.monotonic() + FINAL_QUIET
        self.until(lambda: time.monotonic() > deadline, 2 * FINAL_QUIET, "the quiet after the call")
        self.assertEqual(call_messages(self.app), want)
        self.bar.click("[data-live-call-button]")
        self.until(lambda: not self.app.invoke("dashboard", "get_capture_status"), 20, "the call stops")
        self.assertTrue(self.watch.alive(), self.watch.note())


if __name__ == "__main__":
    unittest.main()
