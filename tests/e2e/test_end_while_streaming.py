"""The program ends while an answer still streams, in the real program.

A question typed into the bar, a question of the sales companion, and an utterance of a live call
get an answer whose stream stays open: its first words show, the rest never comes. The program then
ends by the dashboard's "Quit Halvora", by SIGTERM to the program, or by SIGTERM to the program and
its web processes at once (as a session's end sends it). After each end the database holds the
question and the answer as far as it had come.

The program's own end (Quit, SIGTERM to it alone) comes the moment the first words show: the end
writes them. SIGTERM to the web processes too can take the page before the program asks it for
anything, so that end comes once the words are stored, as they are while the answer grows.

Run: scripts/with-xvfb.sh --wm scripts/with-pulse.sh python3 tests/e2e/test_end_while_streaming.py
"""

import json
import os
import signal
import subprocess
import unittest

from harness import wait_until, web_processes
from overlay_helpers import (CAPTURE_START_BOUND, COMPANION_MESSAGES, FreshBar, open_dashboard_page, point_at_quit, provider_settings, sh,
                             stored_messages)

QUESTION = "What should I say about the price"
SPOKEN = "Your price is too high for our team"
FIRST_WORDS = "Lead with "


def script_open_stream(fake, first, rest):
    """The next chat answer: `first` at once, then `rest` and the end only once the gate "rest"
    opens, which no test does: the stream stays open until the program ends."""
    piece = lambda t: "data: " + json.dumps({"choices": [{"delta": {"content": t}}]}) + "\n\n"
    fake.control("script", {"path": "/v1/chat/completions", "response": {"headers": [["Content-Type", "text/event-stream"]], "pieces": [
        {"data": piece(first)}, {"data": piece(rest), "after_gate": "rest"}, {"data": "data: [DONE]\n\n"}]}})


def quit_from_the_dashboard(app):
    point_at_quit(app)
    sh("click", 1)


def terminate_the_program(app):
    os.kill(app.app_pid, signal.SIGTERM)


def terminate_the_program_and_its_pages(app):
    for pid in [app.app_pid, *web_processes(app.app_pid)]:
        os.kill(pid, signal.SIGTERM)


class EndsWhileStreaming(FreshBar):
    """Each end, during an answer that `begin` starts and that shows its first words."""

    # The conversations the exchange is stored in, as an id pattern.
    stored_as = ""

    def begin(self):
        """Starts the exchange; answers the stored messages expected, once its first words show."""
        raise NotImplementedError

    def end_and_read(self, end, at_once):
        expected = self.begin()
        if not at_once:
            self.assertTrue(wait_until(lambda: stored_messages(self.db, self.stored_as) == expected, timeout=20),
                            stored_messages(self.db, self.stored_as))
        end(self.app)
        self.assertIsNotNone(self.app.app_exit_code(timeout=30))
        self.assertEqual(stored_messages(self.db, self.stored_as), expected)

    def test_quit_from_the_dashboard(self):
        self.end_and_read(quit_from_the_dashboard, at_once=True)

    def test_sigterm_to_the_program(self):
        self.end_and_read(terminate_the_program, at_once=True)

    def test_sigterm_to_the_program_and_its_pages(self):
        self.end_and_read(terminate_the_program_and_its_pages, at_once=False)


class EndWhileTheBarsAnswerStreams(EndsWhileStreaming, unittest.TestCase):
    stored_as = "conv_%"

    def begin(self):
        script_open_stream(self.fake, FIRST_WORDS, "the value first.")
        self.bar.ask(QUESTION)
        self.assertTrue(wait_until(lambda: (self.bar.answer_text() or "").strip() == FIRST_WORDS.strip(), timeout=40))
        return [("user", QUESTION + "[FROM:SELLER]"), ("assistant", FIRST_WORDS)]


class EndWhileTheCompanionsAnswerStreams(EndsWhileStreaming, unittest.TestCase):
    stored_as = "ai_employee"

    def begin(self):
        open_dashboard_page(self.app, "/ai-employee", "SalesCompanionPage", {**provider_settings(self.fake.base), "Halvora_api_enabled": "false"})
        script_open_stream(self.fake, FIRST_WORDS, "the value first.")
        # The companion's first question, asked by its button.
        click = ("const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Try Now');"
                 "if (!b || b.disabled) return false; b.click(); return true")
        self.assertTrue(wait_until(lambda: self.app.run_js("dashboard", click), timeout=10))
        expected = [("user", "Show me what you can do"), ("assistant", FIRST_WORDS)]
        shown = [[role, text.strip()] for role, text in expected]
        self.assertTrue(wait_until(lambda: self.app.run_js("dashboard", COMPANION_MESSAGES) == shown, timeout=40),
                        self.app.run_js("dashboard", COMPANION_MESSAGES))
        return expected


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs scripts/with-pulse.sh")
class EndWhileACallsReplyStreams(EndsWhileStreaming, unittest.TestCase):
    hosted = True
    stored_as = "sysaudio_conv_%"

    def begin(self):
        self.bar.click("[data-live-call-button]")
        self.assertTrue(wait_until(lambda: self.app.invoke("dashboard", "get_capture_status"), timeout=CAPTURE_START_BOUND))
        wav = os.path.join(self.tmp, "u.wav")
        subprocess.run(["espeak-ng", "-w", wav, SPOKEN], check=True)
        self.fake.control("script", {"path": "/stt/primary", "response": {
            "status": 200, "headers": [["Content-Type", "application/json"]], "body": json.dumps({"text": SPOKEN})}})
        script_open_stream(self.fake, '{"response": "Reply ', 'number one."}')
        subprocess.run(["paplay", "-d", "ci_sink", wav], check=True)
        # Shown as it streams, raw.
        shown = "const a = document.querySelector('[data-ai-response-text]'); return a ? a.innerText.trim() : ''"
        self.assertTrue(wait_until(lambda: "Reply" in self.app.run_js("main", shown), timeout=40), self.app.run_js("main", shown))
        return [("user", SPOKEN), ("assistant", '{"response": "Reply ')]


if __name__ == "__main__":
    unittest.main()
