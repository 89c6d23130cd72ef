"""The screenshot as the page gets it, in the real program: the base64 text decodes
(ImageMagick's PNG decoder) to exactly the pixels on the screen; the copy the back end holds
shows from its URL as exactly those pixels (read back through a canvas); and a question naming
it sends the same bytes as one carrying the base64, to a provider (curl template) and to the
hosted service (both the loopback fake).

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_screenshot.py
"""

import base64
import hashlib
import json
import os
import subprocess
import tempfile
import time
import unittest

from harness import HalvoraApp, wait_until
import overlay_helpers


def raw_rgba(png: bytes) -> bytes:
    return subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=png, capture_output=True,
                          check=True).stdout



# The held picture drawn on a canvas: its size and the SHA-256 of its RGBA pixels.
CANVAS_PIXELS = """
const img = new Image();
img.src = arguments[0];
img.decode().then(async () => {
  const c = document.createElement('canvas');
  c.width = img.naturalWidth; c.height = img.naturalHeight;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  const data = g.getImageData(0, 0, c.width, c.height).data;
  const digest = await crypto.subtle.digest('SHA-256', data);
  done({width: c.width, height: c.height, sha: [...new Uint8Array(digest)].map(b => b.toString(16).padStart(2, '0')).join('')});
}, (e) => done({error: String(e)}));
"""

# The held picture's bytes as the scheme serves them, in base64.
HELD_BYTES = """
fetch(arguments[0]).then(r => r.ok ? r.arrayBuffer() : Promise.reject(new Error('status ' + r.status))).then((b) => {
  const bytes = new Uint8Array(b); let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  done(btoa(s));
}, (e) => done({error: String(e)}));
"""


class FakeService(overlay_helpers.FakeService):
    """The loopback fake of the hosted service; it also stands in for a provider's chat endpoint."""

    def chat_bodies(self):
        return [base64.b64decode(r["body_b64"]) for r in self.chat_requests()]


class ScreenshotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fake = FakeService()
        cls.tmp = tempfile.mkdtemp(prefix="halvora-shot-test-")
        cls.picture = os.path.join(cls.tmp, "screen.png")
        # Noise-like content: nothing compresses well, every filter byte matters.
        subprocess.run(["convert", "-size", "1920x1080", "-seed", "3", "plasma:fractal", "-depth", "8", cls.picture],
                       check=True)
        subprocess.run(["display", "-window", "root", cls.picture], check=False, timeout=60)
        cls.expected = subprocess.run(["convert", cls.picture, "-depth", "8", "-alpha", "opaque", "rgba:-"],
                                      capture_output=True, check=True).stdout
        cls.app = HalvoraApp(env={"APP_ENDPOINT": cls.fake.base, "API_ACCESS_KEY": "e2e-key"})
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")
        dashboard = cls.app.x_window("Halvo AI - Dashboard")
        # Out of the picture: nothing of ours may cover the screen.
        subprocess.run(["xdotool", "windowminimize", "--sync", dashboard.id], check=False, timeout=10)
        assert wait_until(lambda: not dashboard.geometry()["mapped"], timeout=10)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.fake.stop()

    def settled_screen_base64(self):
        """capture_to_base64 once the screen shows the picture (see the last test); the test
        fails when it never does, since every comparison below relies on it."""
        got = None

        def settled():
            nonlocal got
            got = self.app.invoke("main", "capture_to_base64")
            return raw_rgba(base64.b64decode(got)) == self.expected

        if not wait_until(settled, timeout=60, interval=0.2):
            self.fail("the screen never showed the picture")
        return got

    def hold(self):
        shot = self.app.invoke("main", "capture_to_held")
        self.addCleanup(lambda: self.app.try_invoke("main", "release_held_image", {"id": shot["id"]}))
        return shot

    def test_held_screenshot_shows_from_its_url_as_the_screen_pixels(self):
        text = self.settled_screen_base64()
        shot = self.hold()
        self.assertRegex(shot["id"], "^[0-9a-f]{32}$")
        url = f"/held/{shot['id']}.png"
        got = self.app.run_js_async("main", CANVAS_PIXELS, url, timeout=60)
        self.assertEqual(got, {"width": 1920, "height": 1080, "sha": hashlib.sha256(self.expected).hexdigest()})
        # A PNG file of the same pixels as the text's (under load the bands deflated apart do
        # not always give the same bytes twice), and the size is its base64 length.
        held_text = self.app.run_js_async("main", HELD_BYTES, url, timeout=60)
        self.assertEqual(shot["size"], len(held_text))
        self.assertEqual(raw_rgba(base64.b64decode(held_text)), raw_rgba(base64.b64decode(text)))
        # The preview the pages show: the picture shrunk to 640 x 360, decoded by the page as
        # by ImageMagick.
        preview = f"/held/{shot['id']}.preview.png"
        small = self.app.run_js_async("main", CANVAS_PIXELS, preview, timeout=60)
        png = base64.b64decode(self.app.run_js_async("main", HELD_BYTES, preview, timeout=60))
        self.assertLess(len(png), len(base64.b64decode(text)) // 4)
        self.assertEqual(small, {"width": 640, "height": 360, "sha": hashlib.sha256(raw_rgba(png)).hexdigest()})
        # Let go, the picture is no longer served; another page's guess never was.
        self.app.invoke("main", "release_held_image", {"id": shot["id"]})
        self.assertIn("error", self.app.run_js_async("main", HELD_BYTES, url))
        self.assertIn("error", self.app.run_js_async("main", HELD_BYTES, preview))
        self.assertIn("error", self.app.run_js_async("main", HELD_BYTES, "/held/" + "0" * 32 + ".png"))

    def ask(self, images, hosted):
        self.app.run_js("main", f"localStorage.setItem('Halvora_api_enabled', '{'true' if hosted else 'false'}')")
        self.fake.control("reset", {})
        self.fake.control("script", {"path": "/v1/chat/completions", "response": {
            "headers": [["Content-Type", "text/event-stream"]],
            "pieces": [{"data": "data: " + json.dumps({"choices": [{"delta": {"content": "seen"}}]}) + "\n\n"},
                       {"data": "data: [DONE]\n\n"}]}})
        template = ('{"model": "{{MODEL}}", "messages": [{"role": "user", "content": [{"type": "text", "text": "{{TEXT}}"}, '
                    '{"type": "image_url", "image_url": {"url": "data:image/png;base64,{{IMAGE}}"}}]}]}')
        request = {
            "provider": {"id": "loop", "curl": f"curl {self.fake.base}/v1/chat/completions -H \"Authorization: Bearer {{{{API_KEY}}}}\" -d '{template}'",
                         "responseContentPath": "choices[0].message.content", "streaming": True},
            "selectedProvider": {"provider": "loop", "variables": {"api_key": "sk-e2e", "model": "m-1"}},
            "userMessage": "what is on my screen?",
            "imagesBase64": images,
        }
        got = self.app.run_js_async("main", "window.__HALVORA_ENGINES__.ask(arguments[0]).then(done)", request, timeout=60)
        self.assertEqual(got, {"ok": True, "text": "seen"})
        [body] = self.fake.chat_bodies()
        return body

    def test_question_naming_a_held_screenshot_sends_the_bytes_the_base64_would(self):
        assert wait_until(lambda: self.app.run_js("main", "return !!window.__HALVORA_ENGINES__"), timeout=15)
        self.settled_screen_base64()
        shot = self.hold()
        reference = "held-image:" + shot["id"]
        # The held file's own bytes as base64: the question by text carries exactly them.
        text = self.app.run_js_async("main", HELD_BYTES, f"/held/{shot['id']}.png", timeout=60)
        try:
            for hosted, wrapped in ((False, "data:image/png;base64,"), (True, "data:image/jpeg;base64,")):
                with self.subTest(hosted=hosted):
                    by_text = self.ask([text], hosted)
                    by_reference = self.ask([reference], hosted)
                    self.assertEqual(by_reference, by_text)
                    self.assertIn((wrapped + text + '"').encode(), by_reference)
                    self.assertNotIn(b"held-image:", by_reference)
        finally:
            self.app.run_js("main", "localStorage.setItem('Halvora_api_enabled', 'false')")

    def test_screenshot_decodes_to_the_screen_pixels(self):
        # The window manager may still be drawing the dashboard's minimise animation; the
        # screen settles within a moment, so compare until it matches or time runs out.
        deadline = time.time() + 15
        while True:
            text = self.app.invoke("main", "capture_to_base64")
            self.assertGreater(len(text), 1_000_000)  # a noisy picture: megabytes through the bridge
            png = base64.b64decode(text, validate=True)
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            got = raw_rgba(png)
            self.assertEqual(len(got), 1920 * 1080 * 4)
            if got == self.expected or time.time() > deadline:
                break
            time.sleep(0.2)
        if got != self.expected:
            diff = next(i for i in range(len(got)) if got[i] != self.expected[i])
            self.fail(f"first differing pixel at {diff // 4 % 1920},{diff // 4 // 1920}")



if __name__ == "__main__":
    unittest.main()
