"""A speech-to-text provider written as a multipart curl template, in the real program: one live-call
utterance played into the private sound server's sink goes out as a form that a loopback server
parses (the audio as "audio.wav" of type audio/wav, the model field read as curl reads it), with
its header bytes as curl sends them, its transcript comes back to the panel, and the provider key
never lands in the program's output. A reply of subtitles gives the panel its cues' words only."""

import json
import os
import shutil
import subprocess
import tempfile
import threading
import unittest
from email.parser import BytesParser
from email.policy import HTTP
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from harness import wait_until
from overlay_helpers import CAPTURE_START_BOUND, FakeService, Overlay, configure, provider_settings, start_app

KEY = "sk-e2e-multipart-5d81c2"
SENTENCE = "Your price is too high for our team"
TRANSCRIPT = "your price is too high for our team"
ANSWER = {"signals": {"objection": {"detected": True, "type": "price"}}, "response": "Ask what budget they planned for."}


def parse_form(content_type, body):
    """The parts of a multipart/form-data body: name, file name, content type and bytes of each."""
    message = BytesParser(policy=HTTP).parsebytes(b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    if not message.is_multipart():
        raise ValueError("not a multipart body: " + content_type)
    return [{"name": part.get_param("name", header="content-disposition"), "filename": part.get_filename(),
             "type": part.get_content_type() if part.get("content-type") else None,
             "data": part.get_payload(decode=True)} for part in message.iter_parts()]


class MultipartStt:
    """A loopback transcription endpoint that parses the form it is sent and answers with `reply`
    (content type and body; JSON with the transcript at first)."""

    def __init__(self):
        self.requests = []
        self.reply = ("application/json", json.dumps({"text": TRANSCRIPT}))
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                # http.server reads header bytes as Latin-1: back to bytes, they read as UTF-8.
                title = self.headers.get("X-Title")
                record = {"path": self.path, "authorization": self.headers.get("Authorization"),
                          "content_type": self.headers.get("Content-Type", ""), "accept": self.headers.get("Accept"),
                          "title": title.encode("latin-1").decode("utf-8") if title is not None else None}
                try:
                    record["parts"] = parse_form(record["content_type"], body)
                    status, (content_type, answer) = 200, outer.reply
                except ValueError as e:
                    status, content_type, answer = 400, "application/json", json.dumps({"message": str(e)})
                outer.requests.append(record)
                data = answer.encode()
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class MultipartSpeechToText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="halvora-e2e-stt-")
        cls.speech = os.path.join(cls.tmp, "speech.wav")
        subprocess.run(["espeak-ng", "-w", cls.speech, SENTENCE], check=True)
        cls.stt = MultipartStt()
        cls.fake = FakeService()
        cls.app = start_app(cls.fake)
        # The model quoted and typed as curl reads -F; "Accept:" keeps the engine's own Accept from going out.
        curl = (f'curl -X POST {cls.stt.base}/v1/audio/transcriptions -H "Authorization: Bearer {{{{API_KEY}}}}" '
                "-H 'X-Title: 日本語 é' -H 'Accept:' "
                "-F \"file={{AUDIO}}\" -F 'model=\"whisper-1\";type=text/plain'")
        configure(cls.app, {
            **provider_settings(cls.fake.base),
            "Halvora_api_enabled": "false",
            "curl_custom_speech_providers": json.dumps([{"id": "form-stt", "curl": curl, "responseContentPath": "text",
                                                         "streaming": False, "isCustom": True}]),
            "curl_selected_stt_provider": json.dumps({"provider": "form-stt", "variables": {"api_key": KEY}}),
        })
        cls.bar = Overlay(cls.app)
        cls.bar.show()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.fake.stop()
        cls.stt.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def panel(self):
        return self.app.run_js("main", """
const q = (s) => document.querySelector(s);
return {
  panel: !!q('[data-view="LiveCallPanel"]'),
  prospect: q('[data-prospect]') ? q('[data-prospect]').innerText.replace(/^\\s*Prospect\\s*/, '').trim() : null,
  response: q('[data-ai-response-text]') ? q('[data-ai-response-text]').innerText.trim() : null,
  error: q('[data-live-call-error]') ? q('[data-live-call-error]').innerText : null,
};""")

    def setUp(self):
        self.stt.requests.clear()
        self.stt.reply = ("application/json", json.dumps({"text": TRANSCRIPT}))

    def tearDown(self):
        # A test that failed mid-call leaves the call running: end it for the next one.
        if self.app.invoke("dashboard", "get_capture_status"):
            self.bar.click("[data-live-call-button]")
            wait_until(lambda: not self.app.invoke("dashboard", "get_capture_status"), timeout=10)

    def test_an_utterance_goes_out_as_a_form_and_its_transcript_is_answered(self):
        raw = json.dumps(ANSWER)
        self.fake.script_chat([raw[k:k + 24] for k in range(0, len(raw), 24)])
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.panel()["panel"] and self.app.invoke("dashboard", "get_capture_status"), timeout=CAPTURE_START_BOUND), self.panel())

        subprocess.run(["paplay", "-d", "ci_sink", self.speech], check=True)
        heard = wait_until(lambda: self.panel()["prospect"] == TRANSCRIPT and self.panel()["response"] == ANSWER["response"], timeout=40)
        self.assertTrue(heard, (self.panel(), self.stt.requests))

        first = self.stt.requests[0]
        self.assertEqual(first["path"], "/v1/audio/transcriptions")
        self.assertEqual(first["authorization"], f"Bearer {KEY}")
        self.assertEqual(first["title"], "日本語 é")
        self.assertIsNone(first["accept"])
        self.assertRegex(first["content_type"], r"^multipart/form-data; boundary=\S+$")
        parts = first["parts"]
        self.assertEqual([(p["name"], p["filename"], p["type"]) for p in parts],
                         [("file", "audio.wav", "audio/wav"), ("model", None, "text/plain")])
        audio = parts[0]["data"]
        self.assertEqual((audio[:4], audio[8:12]), (b"RIFF", b"WAVE"))
        self.assertGreater(len(audio), 44 + 16000)
        self.assertEqual(parts[1]["data"], b"whisper-1")

        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: not self.app.invoke("dashboard", "get_capture_status"), timeout=10))
        self.assertNotIn(KEY, self.app.driver_log())

    def test_a_subtitle_reply_gives_the_panel_its_cues_words(self):
        words = "what budget did you plan for"
        self.stt.reply = ("text/vtt; charset=utf-8",
                          "WEBVTT\n\n1\n00:00:00.000 --> 00:00:01.200\nwhat budget did\n\n"
                          "2\n00:00:01.200 --> 00:00:02.500\n<v Ana>you plan for</v>\n")
        raw = json.dumps(ANSWER)
        self.fake.script_chat([raw[k:k + 24] for k in range(0, len(raw), 24)])
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.panel()["panel"] and self.app.invoke("dashboard", "get_capture_status"), timeout=CAPTURE_START_BOUND), self.panel())

        subprocess.run(["paplay", "-d", "ci_sink", self.speech], check=True)
        self.assertTrue(wait_until(lambda: self.panel()["prospect"] == words, timeout=40), (self.panel(), self.stt.requests))

        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: not self.app.invoke("dashboard", "get_capture_status"), timeout=10))


if __name__ == "__main__":
    unittest.main()
