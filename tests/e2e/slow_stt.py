"""A loopback speech-to-text endpoint that answers late or never, for live calls under load."""

import json
import select
import shutil
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from overlay_helpers import FakeService, Overlay, configure, provider_settings, start_app, synthesize

STALL = 60


def slow_stt_settings(base):
    """Local-storage entries that send the call's speech to the endpoint at `base`, with hosted mode off."""
    curl = f'curl -X POST {base}/v1/audio/transcriptions -F "file={{{{AUDIO}}}}" -F "model=whisper-1"'
    return {
        "Halvora_api_enabled": "false",
        "curl_custom_speech_providers": json.dumps([{"id": "slow-stt", "curl": curl, "responseContentPath": "text",
                                                     "streaming": False, "isCustom": True}]),
        "curl_selected_stt_provider": json.dumps({"provider": "slow-stt", "variables": {}}),
    }


class SlowStt:
    """Takes each form and answers the next planned (text, delay) after `delay` seconds; a delay of
    None keeps the connection open without an answer until the program closes it (or STALL passes).
    With `ready`, an answer also waits until ready() is true and until the answers before it were
    sent, so overlapping transcriptions end one at a time, in the order they were asked.
    A request the program closes while it waits counts as given up."""

    def __init__(self, plan, ready=None):
        self.plan = list(plan)
        self.ready = ready
        self.requests = 0
        self.answered = 0
        self.given_up = 0
        self.answered_texts = []
        self.tickets = 0  # answers planned so far, numbered in the order they were asked
        self.turn = 0  # the ticket of the next answer to send, with `ready`
        self.ended = set()
        self.lock = threading.Condition()
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length") or 0))
                with outer.lock:
                    text, delay = outer.plan[min(outer.requests, len(outer.plan) - 1)]
                    outer.requests += 1
                if delay is None:
                    if not self.wait_open(STALL):
                        outer.count(given_up=True)
                    return
                with outer.lock:
                    ticket = outer.tickets
                    outer.tickets += 1
                if not self.wait_open(delay) or not self.wait_turn(ticket):
                    outer.count(given_up=True, ticket=ticket)
                    return
                data = json.dumps({"text": text}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                outer.count(text=text, ticket=ticket)

            def wait_open(self, seconds):
                """Waits `seconds`; False as soon as the client closed the connection."""
                end = time.monotonic() + seconds
                while time.monotonic() < end:
                    if select.select([self.connection], [], [], min(0.5, max(0, end - time.monotonic())))[0] \
                            and not self.connection.recv(1):
                        return False
                return True

            def wait_turn(self, ticket):
                if outer.ready is None:
                    return True
                while True:
                    with outer.lock:
                        if outer.turn == ticket and outer.ready():
                            return True
                    if not self.wait_open(0.2):
                        return False

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def count(self, text=None, given_up=False, ticket=None):
        with self.lock:
            if given_up:
                self.given_up += 1
            else:
                self.answered += 1
                self.answered_texts.append(text)
            if ticket is not None:
                self.ended.add(ticket)
                while self.turn in self.ended:
                    self.turn += 1

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class SlowSttCall:
    """Test-class fixture: one program whose live calls send their speech to a SlowStt of SPEECH
    ((words, delay) pairs, spoken from WAV files in `speech`) and their questions to the loopback fake,
    with its bar shown. Busy loops the test starts in `busy` stop with it. Mix in before TestCase."""

    SPEECH = []

    @classmethod
    def stt_ready(cls):
        """SlowStt's `ready`: None answers each transcription after its delay alone."""
        return None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="halvora-e2e-slow-stt-")
        cls.speech = synthesize(cls.tmp, [text for text, _ in cls.SPEECH])
        cls.stt = SlowStt(cls.SPEECH, ready=cls.stt_ready())
        cls.fake = FakeService()
        cls.busy = None
        cls.app = start_app(cls.fake)
        configure(cls.app, {**provider_settings(cls.fake.base), **slow_stt_settings(cls.stt.base)})
        cls.bar = Overlay(cls.app)
        cls.bar.show()

    @classmethod
    def tearDownClass(cls):
        if cls.busy:
            cls.busy.stop()
        cls.app.stop()
        cls.fake.stop()
        cls.stt.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)
