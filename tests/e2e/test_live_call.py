"""The live call in the real program: speech played into the private sound server's sink is
captured, transcribed and answered by the fake hosted service, shown with its signal cards and
stored as a conversation; pausing ends the capture; a sound server that dies mid-call shows the
error and keeps the call."""

import os
import shutil
import tempfile
import unittest

from harness import wait_until
from overlay_helpers import (CAPTURE_START_BOUND, FakeService, Overlay, call_messages, configure, kill_sound_server,
                             play_utterance, start_app, synthesize)

SENTENCES = [
    ("Your price is too high for our team", {"signals": {"objection": {"detected": True, "type": "price"}},
                                             "response": "Ask what budget they planned for."}),
    ("We are also looking at Acme Systems", {"signals": {
        "competitor_mention": {"detected": True, "name": "Acme"},
        "battle_card": {"detected": True, "competitor": "Acme", "our_strengths": ["Faster setup"],
                        "their_weaknesses": ["No support"], "key_differentiator": "We go live in a day"}},
        "response": "Ask what they like about Acme."}),
    ("Can we start next week", {"signals": {"buy_signal": {"detected": True, "type": "next_step"}},
                                "response": "Offer a kickoff on Monday."}),
]

STATE = """
const q = (s) => document.querySelector(s);
const card = q('[data-ai-response]');
return {
  panel: !!q('[data-view="LiveCallPanel"]'),
  prospect: q('[data-prospect]') ? q('[data-prospect]').innerText.replace(/^\\s*Prospect\\s*/, '').trim() : null,
  signal: card ? card.getAttribute('data-signal') : null,
  badge: q('[data-signal-badge]') ? q('[data-signal-badge]').innerText : null,
  response: q('[data-ai-response-text]') ? q('[data-ai-response-text]').innerText.trim() : null,
  previous: [...document.querySelectorAll('[data-previous-entry]')].map((e) => e.innerText),
  error: q('[data-live-call-error]') ? q('[data-live-call-error]').innerText : null,
  // On screen: drawn, and inside the window (a collapsed window would cut it off).
  errorShown: (() => {
    const e = q('[data-live-call-error]');
    if (!e || !e.checkVisibility()) return false;
    const r = e.getBoundingClientRect();
    return r.height > 0 && r.bottom <= innerHeight;
  })(),
  button: q('[data-live-call-button]') ? q('[data-live-call-button]').innerText.trim() : null,
  chip: q('[data-status-chip]') ? q('[data-status-chip]').innerText.trim() : null,
};
"""


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class LiveCall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="halvora-e2e-live-")
        cls.speech = synthesize(cls.tmp, [text for text, _ in SENTENCES])
        cls.fake = FakeService()
        cls.app = start_app(cls.fake)
        configure(cls.app, {"Halvora_api_enabled": "true"})
        cls.bar = Overlay(cls.app)
        cls.bar.show()
        cls.app.listen("main", "capture-stopped")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.fake.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def state(self):
        return self.app.run_js("main", STATE)

    def capturing(self):
        return self.app.invoke("dashboard", "get_capture_status")

    def say(self, i):
        """Scripts the fake's transcript and answer for sentence i, then plays it into the sink."""
        text, answer = SENTENCES[i]
        play_utterance(self.fake, text, answer, self.speech[i])
        ok = wait_until(lambda: (lambda s: s["prospect"] == text and s["response"] == answer["response"])(self.state()), timeout=40)
        self.assertTrue(ok, self.state())

    def call_messages(self):
        return call_messages(self.app)

    def test_1_two_utterances_are_answered_with_signals_and_stored_in_order(self):
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.state()["panel"] and self.capturing(), timeout=CAPTURE_START_BOUND), self.state())
        self.assertEqual(self.state()["button"], "Pause Call")

        self.say(0)
        s = self.state()
        self.assertEqual((s["signal"], s["badge"]), ("objection", "price"))
        self.say(1)
        s = self.state()
        self.assertEqual(s["signal"], "battle_card")
        self.assertIn("WE WIN ON", self.app.run_js("main", "return document.querySelector('[data-battle-card]').innerText"))
        self.assertEqual(len(s["previous"]), 2, s)
        self.assertIn(SENTENCES[0][1]["response"], s["previous"][0])
        self.assertIn(SENTENCES[0][0], s["previous"][1])

        want = [("user", SENTENCES[0][0]), ("assistant", SENTENCES[0][1]["response"]),
                ("user", SENTENCES[1][0]), ("assistant", SENTENCES[1][1]["response"])]
        self.assertTrue(wait_until(lambda: self.call_messages() == want, timeout=10), self.call_messages())

        self.bar.click("[data-live-call-button]")
        self.assertEqual(len(self.app.wait_for_events("main", "capture-stopped", timeout=10)), 1)
        self.assertTrue(wait_until(lambda: not self.state()["panel"] and self.state()["button"] == "Start Call", timeout=10), self.state())
        self.assertFalse(self.capturing())

    def test_2_a_dying_sound_server_shows_the_error_and_keeps_the_call(self):
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.state()["panel"] and self.capturing(), timeout=CAPTURE_START_BOUND), self.state())
        self.say(2)
        self.assertEqual(self.state()["signal"], "buy_signal")
        self.assertEqual(self.state()["badge"], "next step")
        self.assertTrue(wait_until(lambda: len(self.call_messages()) == 6, timeout=10), self.call_messages())

        kill_sound_server()
        ok = wait_until(lambda: (self.state()["error"] or "").find("System audio capture failed: ") >= 0, timeout=40)
        self.assertTrue(ok, self.state())
        s = self.state()
        self.assertTrue(s["panel"])
        self.assertTrue(s["errorShown"], s)
        self.assertEqual(s["button"], "Start Call")
        self.assertFalse(self.capturing())
        stored = self.call_messages()
        self.assertEqual(stored[-2:], [("user", SENTENCES[2][0]), ("assistant", SENTENCES[2][1]["response"])])
        self.assertEqual(len(stored), 6)


if __name__ == "__main__":
    unittest.main()
