"""A call after a lost sound server, in the real program: the private sound server is killed
mid-call (the error shows in the call's panel), started again, and one real click on "Start
Call" starts the next call, whose utterances played into the sink are transcribed, answered by
the fake hosted service and shown in the call's panel opened in the grown window, as in a first
call. Once without a chat answer, once with one kept through the calls (the two panels compete
for the window): it comes back after "Pause Call"."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import wait_until
from overlay_helpers import (CAPTURE_START_BOUND, ROOT, ShownBar, call_messages, kill_sound_server, play_utterance,
                             sound_server_dir, synthesize)

SENTENCES = [
    ("Your price is too high for our team", {"signals": {"objection": {"detected": True, "type": "price"}},
                                             "response": "Ask what budget they planned for."}),
    ("Can we start next week", {"signals": {"buy_signal": {"detected": True, "type": "next_step"}},
                                "response": "Offer a kickoff on Monday."}),
    ("Who else uses your product", {"response": "Name two customers in their field."}),
]
CHAT_ANSWER = "Lead with their goals."
EXPANDED = 600

# What the bar shows of the call; "drawn" is whether the latest answer is on the screen: drawn, and
# inside the window (a collapsed window cuts the panel off).
STATE = """
const q = (s) => document.querySelector(s);
const onScreen = (e) => { if (!e || !e.checkVisibility()) return false; const r = e.getBoundingClientRect(); return r.height > 0 && r.bottom <= innerHeight; };
return {
  prospect: q('[data-prospect]') ? q('[data-prospect]').innerText.replace(/^\\s*Prospect\\s*/, '').trim() : null,
  response: q('[data-ai-response-text]') ? q('[data-ai-response-text]').innerText.trim() : null,
  drawn: onScreen(q('[data-view="LiveCallPanel"] [data-ai-response-text]')),
  error: q('[data-live-call-error]') ? q('[data-live-call-error]').innerText : null,
  errorDrawn: onScreen(q('[data-live-call-error]')),
  chatDrawn: onScreen(q('[data-view="AnswerPanel"] [data-answer]')),
  chat: q('[data-answer]') ? q('[data-answer]').innerText.trim() : null,
  button: q('[data-live-call-button]') ? q('[data-live-call-button]').innerText.trim() : null,
  chip: q('[data-status-chip]') ? q('[data-status-chip]').innerText.trim() : null,
};
"""


class CallAfterLostSoundServer(ShownBar):
    """The journey; `keep_chat_answer` asks the chat first and keeps its answer through the calls."""

    @classmethod
    def settings(cls, fake):
        return {"Halvora_api_enabled": "true"}

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="halvora-e2e-restart-")
        cls.speech = synthesize(cls.tmp, [text for text, _ in SENTENCES])
        # A compositing window manager, as on a desktop: the bar's window is transparent.
        cls.compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.compositor.send_signal(signal.SIGTERM)
        cls.compositor.wait(10)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def keep_screen(self, name):
        """With HALVORA_E2E_LOG_DIR set, the whole screen goes there, for a look at what the user saw."""
        keep = os.environ.get("HALVORA_E2E_LOG_DIR")
        if keep:
            os.makedirs(keep, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(keep, f"{type(self).__name__}-{name}.png")], check=False, timeout=30)

    def state(self):
        return {**self.app.run_js("main", STATE), "height": self.bar.height()}

    def capturing(self):
        return self.app.invoke("dashboard", "get_capture_status")

    def start_call(self):
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.capturing() and self.state()["button"] == "Pause Call", timeout=CAPTURE_START_BOUND), self.state())

    def say(self, i):
        """Scripts the fake's transcript and answer for sentence i, plays it into the sink and
        waits until its transcript and answer are drawn in the call's panel in the grown window."""
        text, answer = SENTENCES[i]
        play_utterance(self.fake, text, answer, self.speech[i])
        shown = lambda s: s["prospect"] == text and s["response"] == answer["response"] and s["drawn"] and s["height"] == EXPANDED
        self.assertTrue(wait_until(lambda: shown(self.state()), timeout=40), (i, self.state()))
        self.assertFalse(self.state()["chatDrawn"])

    def call_messages(self):
        return call_messages(self.app)

    def pairs(self, *indices):
        return [m for i in indices for m in (("user", SENTENCES[i][0]), ("assistant", SENTENCES[i][1]["response"]))]

    def journey(self):
        if self.keep_chat_answer:
            self.fake.script_chat([CHAT_ANSWER])
            self.bar.ask("How do I open?")
            self.bar.wait_answer(CHAT_ANSWER)
        self.start_call()
        self.say(0)

        kill_sound_server()
        ok = wait_until(lambda: "System audio capture failed: " in (self.state()["error"] or ""), timeout=40)
        self.assertTrue(ok, self.state())
        self.assertTrue(wait_until(lambda: self.state()["errorDrawn"] and self.state()["height"] == EXPANDED, timeout=10), self.state())
        self.assertEqual(self.state()["button"], "Start Call")
        self.assertFalse(self.capturing())
        self.keep_screen("lost")

        subprocess.run([str(ROOT / "scripts/pulse-start.sh"), str(sound_server_dir())], check=True)
        self.start_call()
        self.assertTrue(wait_until(lambda: self.state()["chip"] == "Listening...", timeout=10), self.state())
        self.assertIsNone(self.state()["error"])
        self.say(1)
        self.keep_screen("after-restart")
        self.say(2)
        self.assertTrue(wait_until(lambda: self.call_messages() == self.pairs(0, 1, 2), timeout=10), self.call_messages())

        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: not self.capturing() and self.state()["button"] == "Start Call", timeout=15), self.state())
        if self.keep_chat_answer:
            back = lambda s: s["chatDrawn"] and s["chat"] == CHAT_ANSWER and s["height"] == EXPANDED
            self.assertTrue(wait_until(lambda: back(self.state()), timeout=10), self.state())
        else:
            self.assertTrue(wait_until(lambda: self.state()["height"] == 54, timeout=10), self.state())


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class CallAfterLostSoundServerAlone(CallAfterLostSoundServer, unittest.TestCase):
    keep_chat_answer = False

    def test_the_call_after_the_sound_server_returns_shows_its_answers_in_the_grown_window(self):
        self.journey()


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class CallAfterLostSoundServerWithChatAnswer(CallAfterLostSoundServer, unittest.TestCase):
    keep_chat_answer = True

    def test_the_chat_answer_kept_through_the_calls_waits_for_their_end(self):
        self.journey()


if __name__ == "__main__":
    unittest.main()
