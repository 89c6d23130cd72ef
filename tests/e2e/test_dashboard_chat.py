"""Dashboard pages in the real program: the sales companion chatting on its seeded conversation
with an image attached (a loopback provider) and with a voice message recorded from a sound-server
source fed by a null sink's monitor (the fake hosted service transcribes and answers), and a system
prompt generated through the fake hosted service and chosen."""

import array
import base64
import json
import os
import subprocess
import unittest

from harness import wait_until
from overlay_helpers import COMPANION_MESSAGES as MESSAGES
from overlay_helpers import FakeService, conversations, open_dashboard_page, provider_settings, request_body, start_app

TINY_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="

# Sets a controlled field's value the way typing does.
SET_VALUE = """
    const [css, text] = arguments;
    const el = document.querySelector(css);
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, text);
    el.dispatchEvent(new Event('input', {bubbles: true}));
"""
CLICK_BUTTON = """
    const [text] = arguments;
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === text || x.getAttribute('aria-label') === text);
    if (!b || b.disabled) return false;
    b.click();
    return true;
"""


def pactl(*args):
    return subprocess.run(["pactl", *args], check=True, capture_output=True, text=True).stdout


def wav_rms(data: bytes) -> float:
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", data[:12]
    samples = array.array("h", data[44:])
    return (sum(s * s for s in samples) / max(1, len(samples))) ** 0.5


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class DashboardChat(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A source that is the null sink's monitor, so the microphone hears what is played there.
        cls.voice_module = pactl("load-module", "module-remap-source", "master=ci_sink.monitor", "source_name=ci_voice",
                                 "source_properties=device.description=CI-Voice").strip()
        cls.fake = FakeService()
        cls.app = start_app(cls.fake)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.fake.stop()
        pactl("unload-module", cls.voice_module)

    def js(self, script, *args):
        return self.app.run_js("dashboard", script, *args)

    def open_page(self, route, view, settings):
        open_dashboard_page(self.app, route, view, settings)

    def click(self, text):
        self.assertTrue(wait_until(lambda: self.js(CLICK_BUTTON, text), timeout=10), text)

    def wait_messages(self, expected, timeout=20):
        ok = wait_until(lambda: self.js(MESSAGES) == expected and self.js("return !document.querySelector('[data-loading]')"), timeout=timeout)
        error = self.js("const e = document.querySelector('[data-chat-error]'); return e ? e.innerText : null")
        self.assertTrue(ok, f"messages {self.js(MESSAGES)!r}, error {error!r}")

    def companion(self):
        return [m for cid, _title, m in conversations(self.app) if cid == "ai_employee"]

    def test_1_companion_answers_with_an_image_through_a_provider(self):
        self.fake.control("reset", {})
        self.open_page("/ai-employee", "SalesCompanionPage", {**provider_settings(self.fake.base), "Halvora_api_enabled": "false"})
        self.assertTrue(self.js("return !document.querySelector('[data-message-list]')"))
        self.js("""
            const input = document.querySelector('[data-attachment-picker]');
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const dt = new DataTransfer();
            dt.items.add(new File([bytes], 'screen.png', {type: 'image/png'}));
            input.files = dt.files;
            input.dispatchEvent(new Event('change', {bubbles: true}));
        """, TINY_PNG)
        self.assertTrue(wait_until(lambda: self.js("const b = document.querySelector('[data-attachment-count]'); return b && b.textContent") == "1", timeout=10))
        self.fake.script_chat(["I can draft ", "your emails."], delay_ms=30)
        self.click("Try Now")
        self.wait_messages([["user", "Show me what you can do"], ["assistant", "I can draft your emails."]])
        # A boolean, not the element: the badge may leave while an element would be sent back.
        self.assertTrue(wait_until(lambda: self.js("return !document.querySelector('[data-attachment-count]')"), timeout=10))
        [req] = [r for r in self.fake.chat_requests() if "Show me what you can do" in json.dumps(request_body(r))][:1]
        content = request_body(req)["messages"][-1]["content"]
        self.assertIn("data:image/png;base64," + TINY_PNG, [p["image_url"]["url"] for p in content if p.get("type") == "image_url"])
        self.assertTrue(wait_until(lambda: self.companion() == [[("user", "Show me what you can do"), ("assistant", "I can draft your emails.")]], timeout=10),
                        self.companion())

    def test_2_voice_message_from_the_monitor_is_transcribed_and_answered(self):
        self.fake.control("reset", {})
        devices = json.dumps({"input": {"id": "ci_voice", "name": "CI-Voice"}, "output": {"id": "ci_sink", "name": "CI-Sink"}})
        self.open_page("/ai-employee", "SalesCompanionPage", {"Halvora_api_enabled": "true", "selected_audio_devices": devices})
        # The stored exchange of the first journey is on the page before the voice message.
        self.assertTrue(wait_until(lambda: len(self.js(MESSAGES)) == 2, timeout=10))
        before = self.js(MESSAGES)
        tone = os.path.join(self.app.tmp, "tone.wav")
        subprocess.run(["sox", "-q", "-n", "-r", "48000", "-c", "2", tone, "synth", "30", "sine", "440", "vol", "0.5"], check=True)
        player = subprocess.Popen(["paplay", "-d", "ci_sink", tone], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.click("Voice input")
            self.assertTrue(wait_until(lambda: self.js("const r = document.querySelector('[data-recorder-status]'); return r && r.dataset.recorderStatus") == "recording", timeout=15))
            # The recording reads the chosen source, found by its label.
            voice_index = [l.split("\t")[0] for l in pactl("list", "short", "sources").splitlines() if l.split("\t")[1] == "ci_voice"][0]
            self.assertTrue(wait_until(lambda: any(l.split("\t")[1] == voice_index for l in pactl("list", "short", "source-outputs").splitlines()), timeout=10))
            self.assertTrue(wait_until(lambda: self.js("return document.querySelector('[data-elapsed]').textContent").startswith("0:02"), timeout=15))
            self.fake.script_chat(["Here is ", "your draft."])
            self.click("Send to AI")
            self.wait_messages(before + [["user", "from primary"], ["assistant", "Here is your draft."]], timeout=30)
        finally:
            player.terminate()
            player.wait(5)
        [upload] = [r for r in self.fake.control("requests") if r["path"] == "/stt/primary"]
        [part] = [p for p in upload["parts"] if p["filename"]]
        audio = base64.b64decode(part["data_b64"])
        self.assertEqual((part["filename"], part["content_type"]), ("audio.wav", "audio/wav"))
        self.assertGreater(len(audio), 48000)
        self.assertGreater(wav_rms(audio), 1000)
        self.assertTrue(wait_until(lambda: self.companion() and self.companion()[0][-2:] == [("user", "from primary"), ("assistant", "Here is your draft.")], timeout=10))

    def test_3_system_prompt_generated_and_chosen(self):
        self.fake.control("reset", {})
        self.open_page("/system-prompts", "SystemPromptsPage", {"Halvora_api_enabled": "true"})
        self.assertTrue(wait_until(lambda: "No prompts found" in self.js("return document.body.innerText"), timeout=10))
        self.click("Create New")
        self.click("Generate with AI")
        self.assertTrue(wait_until(lambda: self.js("return !!document.querySelector('[data-view=GeneratePromptBox] textarea')"), timeout=10))
        # A failure shows the back end's own text.
        self.fake.control("script", {"path": "/api/prompt", "response": {"status": 500, "body": "quota exceeded"}})
        self.js(SET_VALUE, "[data-view=GeneratePromptBox] textarea", "A coach for discovery calls")
        self.click("Generate")
        self.assertTrue(wait_until(lambda: self.js("const e = document.querySelector('[data-generate-error]'); return e && e.innerText"), timeout=15))
        self.assertNotEqual(self.js("return document.querySelector('[data-generate-error]').innerText"), "Failed to generate prompt")
        self.fake.control("reset", {})
        self.click("Generate")
        self.assertTrue(wait_until(lambda: self.js("return document.querySelector('#prompt-name').value") == "Generated", timeout=15))
        self.assertEqual(self.js("return document.querySelector('#prompt-text').value"), "You help.")
        [req] = [r for r in self.fake.control("requests") if r["path"] == "/api/prompt"]
        self.assertIn("A coach for discovery calls", base64.b64decode(req["body_b64"]).decode())
        self.click("Create")
        self.assertTrue(wait_until(lambda: self.js("return !!document.querySelector('[data-prompt-card][data-selected]')"), timeout=10))
        self.assertEqual(self.js("return localStorage.getItem('system_prompt')"), "You help.")
        card_id = self.js("return document.querySelector('[data-prompt-card][data-selected]').dataset.promptCard")
        self.assertEqual(self.js("return localStorage.getItem('selected_system_prompt_id')"), card_id)


if __name__ == "__main__":
    unittest.main()
