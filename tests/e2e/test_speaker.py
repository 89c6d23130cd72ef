"""System-audio capture in the real program, against the private sound server of
scripts/with-pulse.sh (default sink ci_sink at 48000 Hz, default source ci_mic)."""

import base64
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import wave

from harness import HalvoraApp

EVENTS = ["capture-started", "speech-start", "speech-detected", "capture-stopped"]


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class SystemAudio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="halvora-e2e-speech-")
        cls.speech = os.path.join(cls.tmp, "speech.wav")
        subprocess.run(["espeak-ng", "-w", cls.speech, "Could you send me the pricing for the team plan"], check=True)
        with wave.open(cls.speech) as w:
            cls.played = w.getnframes() / w.getframerate()
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        for e in EVENTS:
            cls.app.listen("dashboard", e)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_devices(self):
        outs = self.app.invoke("dashboard", "get_output_devices")
        self.assertEqual([(d["id"], d["is_default"]) for d in outs], [("ci_sink", True), ("ci_sink_44k", False)])
        ins = self.app.invoke("dashboard", "get_input_devices")
        self.assertEqual([(d["id"], d["name"], d["is_default"]) for d in ins], [("ci_mic", "CI-Mic", True)])
        self.assertEqual(self.app.invoke("dashboard", "get_audio_sample_rate"), 48000)
        self.assertTrue(self.app.invoke("dashboard", "check_system_audio_access"))

    def test_played_speech_reaches_the_page(self):
        app = self.app
        self.assertIsNone(app.invoke("dashboard", "start_system_audio_capture", {"vadConfig": None, "deviceId": None}))
        self.assertEqual(app.wait_for_events("dashboard", "capture-started")[-1], 48000)
        self.assertEqual(app.try_invoke("dashboard", "start_system_audio_capture"),
                         {"ok": False, "error": "Capture already running"})
        subprocess.run(["paplay", "-d", "ci_sink", self.speech], check=True)
        detected = app.wait_for_events("dashboard", "speech-detected", timeout=30)
        wav = base64.b64decode(detected[0])
        self.assertEqual(wav[:4], b"RIFF")
        rate, = struct.unpack_from("<I", wav, 24)
        data, = struct.unpack_from("<I", wav, 40)
        self.assertEqual(rate, 48000)
        self.assertEqual(len(wav), 44 + data)
        seconds = data / 2 / rate
        self.assertGreater(seconds, self.played * 0.7)
        self.assertLess(seconds, self.played + 1.0)
        self.assertIsNone(app.invoke("dashboard", "stop_system_audio_capture"))
        self.assertEqual(len(app.wait_for_events("dashboard", "capture-stopped")), 1)
        self.assertFalse(app.invoke("dashboard", "get_capture_status"))


if __name__ == "__main__":
    unittest.main()
