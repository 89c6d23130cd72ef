"""A live call against a speech service that stalls, then recovers, in the real program: the first
utterance after the recovery is transcribed and answered while the ones sent during the stall are
still in flight, and those end as errors (never words), the program closing their stalled
requests itself."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import wait_until
from overlay_helpers import CAPTURE_START_BOUND, ShownBar

STALLED_SENTENCE = "Hello can you hear me now"
# More than the transcription threads the program keeps: a stalled call holds one.
STALLED = 6
RECOVERED = ("Your price is too high for our team",
             {"signals": {"objection": {"detected": True, "type": "price"}}, "response": "Ask what budget they planned for."})
# The program ends a transcription well inside the page's 30 s wait; the bound leaves room for a
# loaded machine and stays far below the two minutes a stalled request was once held.
ENDED_BOUND = 75

STATE = """
const q = (s) => document.querySelector(s);
return {
  panel: !!q('[data-view="LiveCallPanel"]'),
  prospect: q('[data-prospect]') ? q('[data-prospect]').innerText.replace(/^\\s*Prospect\\s*/, '').trim() : null,
  response: q('[data-ai-response-text]') ? q('[data-ai-response-text]').innerText.trim() : null,
  error: q('[data-live-call-error]') ? q('[data-live-call-error]').innerText : null,
};
"""


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class LiveCallStall(ShownBar, unittest.TestCase):
    @classmethod
    def settings(cls, fake):
        return {"Halvora_api_enabled": "true"}

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="halvora-e2e-stall-")
        cls.stalled_wav = os.path.join(cls.tmp, "stalled.wav")
        cls.recovered_wav = os.path.join(cls.tmp, "recovered.wav")
        subprocess.run(["espeak-ng", "-w", cls.stalled_wav, STALLED_SENTENCE], check=True)
        subprocess.run(["espeak-ng", "-w", cls.recovered_wav, RECOVERED[0]], check=True)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def state(self):
        return self.app.run_js("main", STATE)

    def stt_requests(self, path):
        return [r for r in self.fake.control("requests") if r["path"] == path]

    def closed(self, path):
        return [p for p in self.fake.control("closed") if p == path]

    def test_an_utterance_after_the_service_recovers_is_transcribed(self):
        for path in ("/stt/primary", "/stt/fallback"):
            self.fake.control("script", {"path": path, "response": {"fault": "stall"}})
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.state()["panel"] and self.app.invoke("dashboard", "get_capture_status"),
                                   timeout=CAPTURE_START_BOUND), self.state())

        for i in range(STALLED):
            subprocess.run(["paplay", "-d", "ci_sink", self.stalled_wav], check=True)
            self.assertTrue(wait_until(lambda: len(self.stt_requests("/stt/primary")) == i + 1, timeout=40),
                            (i, self.state()))

        self.assertIsNone(self.state()["prospect"], self.state())

        # The service is back: the next utterance gets its words and its answer while the stalled
        # ones still wait (the last of them for its fallback, which ends long after).
        text, answer = RECOVERED
        self.fake.control("script", {"path": "/stt/primary", "response": {
            "status": 200, "headers": [["Content-Type", "application/json"]], "body": json.dumps({"text": text})}})
        raw = json.dumps(answer)
        self.fake.script_chat([raw[k:k + 24] for k in range(0, len(raw), 24)])
        subprocess.run(["paplay", "-d", "ci_sink", self.recovered_wav], check=True)
        heard = wait_until(lambda: (lambda s: s["prospect"] == text and s["response"] == answer["response"])(self.state()), timeout=40)
        self.assertTrue(heard, self.state())
        self.assertLess(len(self.closed("/stt/fallback")), STALLED, self.fake.control("closed"))
        self.assertEqual(len(self.stt_requests("/stt/primary")), STALLED + 1)

        # Each stalled request is ended by the program: the primary's, then the fallback's; none
        # of them became words.
        ended = wait_until(lambda: len(self.closed("/stt/primary")) == STALLED and len(self.closed("/stt/fallback")) == STALLED,
                           timeout=ENDED_BOUND)
        self.assertTrue(ended, (self.fake.control("closed"), self.state()))
        self.assertEqual(self.state()["prospect"], text)

        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: not self.app.invoke("dashboard", "get_capture_status"), timeout=10))


if __name__ == "__main__":
    unittest.main()
