"""A call that continues a conversation opened from the dashboard, in the real program: the
dashboard's "Open in Overlay" hands the conversation to the overlay, a call started with a real
click continues it, an utterance played into the sound server is transcribed and answered by the
fake hosted service, and after Pause Call the database holds the earlier messages and the call's.
A call started by its shortcut draws a moving waveform."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from call_pages_helpers import GO, seed_calls
from harness import wait_until
from overlay_helpers import CAPTURE_START_BOUND, FakeService, Overlay, configure, conversations, sh, start_app

DASHBOARD_TITLE = "Halvo AI - Dashboard"
CONV = "conv_1700000000000_attached1"
SPOKEN = "Your price is too high for our team"
ANSWER = {"signals": {"objection": {"detected": True, "type": "price"}}, "response": "Ask what budget they planned for."}


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class CallContinuesAttachedConversation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="halvora-e2e-handover-")
        cls.wav = os.path.join(cls.tmp, "s.wav")
        subprocess.run(["espeak-ng", "-w", cls.wav, SPOKEN], check=True)
        cls.fake = FakeService()
        cls.app = start_app(cls.fake)
        db = cls.app.app_data / "Halvora.db"
        assert wait_until(db.exists, timeout=15)
        seed_calls(db, [{"id": CONV, "title": "Earlier chat", "messages": [
            ("user", "What is our discount policy?", 1_700_000_000_000),
            ("assistant", "Up to 10 percent for annual plans.", 1_700_000_000_001)]}])
        configure(cls.app, {"Halvora_api_enabled": "true"})
        cls.bar = Overlay(cls.app)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.fake.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def dashboard_click(self, css):
        js = "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"
        x, y = self.app.run_js("dashboard", js, css)
        g = self.app.x_window(DASHBOARD_TITLE).geometry()
        sh("mousemove", "--sync", int(g["x"] + x), int(g["y"] + y))
        sh("click", 1)

    def overlay(self, script):
        return self.app.run_js("main", script)

    def wait_call_ended(self):
        # The back end clears its capture flag before the stop answers the page; a shortcut
        # pressed in between finds the page's call still on and stops it again.
        button = "const b = document.querySelector('[data-live-call-button]'); return b ? b.innerText.trim() : null"
        self.assertTrue(wait_until(lambda: not self.app.invoke("dashboard", "get_capture_status"), timeout=10))
        self.assertTrue(wait_until(lambda: self.overlay(button) == "Start Call", timeout=10), self.overlay(button))

    def test_1_the_call_is_stored_in_the_attached_conversation(self):
        self.app.run_js("dashboard", GO, f"/calls/view/{CONV}")
        find = "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Open in Overlay')"
        self.assertTrue(wait_until(lambda: self.app.run_js("dashboard", find), timeout=15))
        self.app.run_js("dashboard", "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open in Overlay').setAttribute('data-e2e-attach', '')")
        self.dashboard_click("[data-e2e-attach]")
        # The overlay opens and, 300 ms later, hears which conversation to show: its page has taken
        # the selection (kept in its session storage) and its chat shows the conversation.
        self.assertTrue(wait_until(lambda: self.bar.window().geometry()["mapped"], timeout=10))
        selected = wait_until(lambda: self.app.run_js("dashboard", "return localStorage.getItem('Halvora-conversation-selected')"), timeout=10)
        self.assertTrue(selected)
        taken = "return [sessionStorage.getItem('Halvora-conversation-taken'), !!document.querySelector('[aria-label=\"View Current Conversation\"]')]"
        self.assertTrue(wait_until(lambda: self.overlay(taken) == [selected, True], timeout=10), self.overlay(taken))
        sh("windowactivate", "--sync", str(int(self.bar.window().id, 0)))

        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.app.invoke("dashboard", "get_capture_status"), timeout=CAPTURE_START_BOUND))

        self.fake.control("script", {"path": "/stt/primary", "response": {
            "status": 200, "headers": [["Content-Type", "application/json"]], "body": json.dumps({"text": SPOKEN})}})
        raw = json.dumps(ANSWER)
        self.fake.script_chat([raw[k:k + 24] for k in range(0, len(raw), 24)])
        subprocess.run(["paplay", "-d", "ci_sink", self.wav], check=True)
        shown = "const a = document.querySelector('[data-ai-response-text]'); return a ? a.innerText.trim() : null"
        self.assertTrue(wait_until(lambda: self.overlay(shown) == ANSWER["response"], timeout=40), self.overlay(shown))

        self.bar.click("[data-live-call-button]")
        self.wait_call_ended()

        want = [("user", "What is our discount policy?"), ("assistant", "Up to 10 percent for annual plans."),
                ("user", SPOKEN), ("assistant", ANSWER["response"])]
        stored = lambda: {cid: msgs for cid, _title, msgs in conversations(self.app)}
        self.assertTrue(wait_until(lambda: stored().get(CONV) == want, timeout=10), stored())
        # The call added to the attached conversation instead of starting one of its own.
        self.assertEqual([cid for cid in stored() if cid.startswith("sysaudio_conv_")], [])
        error = "const e = document.querySelector('[data-live-call-error]'); return e ? e.innerText : null"
        self.assertIsNone(self.overlay(error))

    def test_2_a_call_started_by_its_shortcut_draws_a_moving_waveform(self):
        # The key press is no gesture inside the page: its audio context stays suspended.
        sh("windowactivate", "--sync", str(int(self.bar.window().id, 0)))
        sh("key", "ctrl+shift+m")
        self.assertTrue(wait_until(lambda: self.app.invoke("dashboard", "get_capture_status"), timeout=CAPTURE_START_BOUND))
        frame = """
            const c = document.querySelector('[data-live-call-row] canvas');
            if (!c || !c.width) return null;
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let bright = 0, sum = 0;
            for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0) { sum += d[i]; if (d[i] > 100) bright++; }
            return [bright, sum];
        """
        frames = []
        def moving():
            frames.append(self.overlay(frame))
            seen = {tuple(f) for f in frames[-6:] if f}
            return len(seen) > 1 and any(f[0] > 0 for f in seen)
        self.assertTrue(wait_until(moving, timeout=15), frames[-6:])
        sh("key", "ctrl+shift+m")
        self.wait_call_ended()


if __name__ == "__main__":
    unittest.main()
