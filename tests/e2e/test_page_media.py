"""The microphone and downloads of app pages in the real program (private HOME from
scripts/with-xvfb.sh, private sound server from scripts/with-pulse.sh)."""

import os
import unittest
from pathlib import Path

from harness import HalvoraApp

DOWNLOAD = """
    const [name, text] = arguments;
    const got = (window.__e2e && window.__e2e['download-finished']) || [];
    const before = got.length;
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([text], {type: 'text/markdown'}));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    done(before);
"""


class PageMedia(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.listen("dashboard", "download-finished")
        cls.app.listen("dashboard", "download-failed")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    @unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
    def test_microphone_is_granted_for_audio_only(self):
        r = self.app.run_js_async("dashboard", """
            navigator.mediaDevices.getUserMedia({audio: true}).then(
              (s) => { const kinds = s.getTracks().map((t) => t.kind); s.getTracks().forEach((t) => t.stop());
                       done({ok: true, kinds}); },
              (e) => done({ok: false, error: e.name + ': ' + e.message}));
        """)
        self.assertEqual(r, {"ok": True, "kinds": ["audio"]})
        labels = self.app.run_js_async("dashboard", """
            navigator.mediaDevices.enumerateDevices().then(
              (l) => done(l.filter((d) => d.kind === 'audioinput').map((d) => d.label)));
        """)
        self.assertIn("CI-Mic", labels)

    def test_other_permissions_are_refused(self):
        r = self.app.run_js_async("dashboard", """
            navigator.geolocation.getCurrentPosition(() => done('granted'), (e) => done(e.code));
        """)
        self.assertEqual(r, 1)  # PERMISSION_DENIED

    def test_downloads_never_overwrite(self):
        folder = Path(os.environ["HOME"]) / "Downloads"
        app = self.app
        seen = app.run_js_async("dashboard", DOWNLOAD, "../Call transcript.md", "# first\n")
        first = app.wait_for_events("dashboard", "download-finished", count=seen + 1, timeout=20)[-1]
        app.run_js_async("dashboard", DOWNLOAD, "Call transcript.md", "# second\n")
        second = app.wait_for_events("dashboard", "download-finished", count=seen + 2, timeout=20)[-1]
        self.assertEqual(first["fileName"], "Call transcript.md")
        self.assertEqual(second["fileName"], "Call transcript (1).md")
        self.assertEqual(Path(first["path"]).parent, folder)
        self.assertEqual(Path(first["path"]).read_text(), "# first\n")
        self.assertEqual(Path(second["path"]).read_text(), "# second\n")
        self.assertEqual(app.events("dashboard", "download-failed"), [])


if __name__ == "__main__":
    unittest.main()
