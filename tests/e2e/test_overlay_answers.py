"""Typed questions in the real overlay, by real keys and clicks, against a loopback provider: ten
questions in a row each open the answer panel with their own answer, also after the visibility
shortcut put an open panel away; the question goes out once the panel is open in the grown
window; prose that quotes JSON is shown and stored as it was written; a pasted line's cookies,
referer and compression go out as the curl program sends them."""

import json
import subprocess
import unittest

from harness import wait_until
from overlay_helpers import ShownBar, conversations, provider_settings, sh

PANEL = "var p = document.querySelector('[data-view=AnswerPanel]'); return !!p && getComputedStyle(p).display !== 'none'"
# The panel lies below the bar inside the window: it is on screen only while the window has grown.
PANEL_ON_SCREEN = ("var p = document.querySelector('[data-view=AnswerPanel]'); if (!p) return false;"
                   " var r = p.getBoundingClientRect(); return r.top >= 40 && r.bottom <= innerHeight && r.height > 100")

RECT = "var p = document.querySelector('[data-view=AnswerPanel]'); if (!p) return null; var r = p.getBoundingClientRect(); return [r.top, r.bottom, r.height, innerHeight]"
# What the page shows at the moment the question goes out to the provider (calls go as JSON text).
WHEN_ASKED = """
window.__whenAsked = null;
const ipc = window.webkit.messageHandlers.ipc;
// Held by the page: a handler object nothing holds is collected and comes back unwatched.
if (window.__watchedIpc !== ipc) {
  window.__watchedIpc = ipc;
  const post = ipc.postMessage.bind(ipc);
  ipc.postMessage = (m) => {
    if (typeof m === 'string' && m.includes('"cmd":"plugin:http|fetch"') && !window.__whenAsked) {
      const p = document.querySelector('[data-view=AnswerPanel]');
      const r = p && p.getBoundingClientRect();
      window.__whenAsked = {height: innerHeight, panel: p && {shown: getComputedStyle(p).display !== 'none', top: r.top, bottom: r.bottom, height: r.height}};
    }
    return post(m);
  };
}
"""


class TypedQuestions(ShownBar, unittest.TestCase):
    def setUp(self):
        self.fake.control("reset", {})

    def close_panel(self):
        self.bar.click("[aria-label='Clear conversation']")
        self.assertTrue(wait_until(lambda: self.bar.height() == 54 and not self.bar.js(PANEL), timeout=10), self.bar.height())

    def stored_answers(self):
        return [m for *_x, msgs in conversations(self.app) for m in msgs if m[0] == "assistant"]

    def test_ten_questions_in_a_row_each_show_their_answer(self):
        bar = self.bar
        for i in range(10):
            answer = f"Answer number {i}."
            self.fake.script_chat([f"Answer ", f"number {i}."], delay_ms=20 * (i % 3))
            bar.ask(f"Question number {i}?")
            bar.wait_answer(answer)
            self.assertTrue(wait_until(lambda: bar.height() == 600 and bar.js(PANEL_ON_SCREEN), timeout=10),
                            (i, bar.height(), bar.js(PANEL), bar.js(RECT)))
            self.assertTrue(wait_until(lambda: ("assistant", answer) in self.stored_answers(), timeout=10), i)
            if i % 3 == 0:
                self.close_panel()
            elif i % 3 == 1:
                # The visibility shortcut puts the open panel away; the bar ends up shown.
                self.toggle_visibility()

    def test_the_first_piece_lands_in_the_answer_panel_already_open(self):
        bar = self.bar
        if bar.js(PANEL):
            self.close_panel()
        self.assertTrue(wait_until(lambda: bar.height() == 54, timeout=10), bar.height())
        bar.js(WHEN_ASKED)
        self.fake.script_chat(["Open with ", "their goals."])
        bar.ask("How do I open?")
        bar.wait_answer("Open with their goals.")
        asked = bar.js("return window.__whenAsked")
        self.assertIsNotNone(asked)
        self.assertEqual(asked["height"], 600, asked)
        panel = asked["panel"]
        self.assertTrue(panel and panel["shown"] and panel["top"] >= 40 and panel["bottom"] <= 600 and panel["height"] > 100, asked)
        self.close_panel()

    def toggle_visibility(self):
        hidden = lambda: self.bar.js("return document.querySelector('[data-view=OverlayBar]').getAttribute('data-hidden')")
        sh("key", "ctrl+backslash")
        self.assertTrue(wait_until(lambda: not self.bar.js(PANEL), timeout=10))
        if hidden() == "true":
            sh("key", "ctrl+backslash")
            self.assertTrue(wait_until(lambda: hidden() == "false", timeout=10))
        self.bar.show()

    def test_prose_that_quotes_json_is_shown_and_stored_as_written(self):
        bar = self.bar
        for answer in ['Here is the payload: ```json {"name":"Acme"}``` Send it to the team.',
                       'Reply with {"ok": true} when ready']:
            self.fake.script_chat([answer[:20], answer[20:]])
            bar.ask("What should I send?")
            # Shown as the prose it is (the Markdown renders the inline fence as code).
            self.assertTrue(wait_until(lambda: answer.split()[-1] in (bar.answer_text() or "") and bar.js(PANEL), timeout=15),
                            bar.answer_text())
            self.assertTrue(wait_until(lambda: ("assistant", answer) in self.stored_answers(), timeout=15), self.stored_answers())
            self.assertTrue(bar.js(PANEL))
            self.assertEqual(bar.js("return document.querySelector('[data-chat-input]').value"), "")
            self.close_panel()


# Headers the web view's own requests may not set; the HTTP plugin sends them as the line says.
PASTED_OPTIONS = "--compressed -b 'session=abc; theme=dark' -e 'https://ref.example/page' -H 'Origin: https://app.example'"
AS_CURL_SENDS = ("cookie", "referer", "origin", "accept-encoding")


class PastedLineHeaders(ShownBar, unittest.TestCase):
    @classmethod
    def settings(cls, fake):
        settings = {**provider_settings(fake.base), "Halvora_api_enabled": "false"}
        providers = json.loads(settings["curl_custom_ai_providers"])
        providers[0]["curl"] = providers[0]["curl"].replace("curl ", f"curl {PASTED_OPTIONS} ", 1)
        settings["curl_custom_ai_providers"] = json.dumps(providers)
        cls.line = providers[0]["curl"]
        return settings

    def test_cookies_referer_and_compression_go_out_as_curl_sends_them(self):
        self.fake.control("reset", {})
        self.fake.script_chat(["Sent ", "as written."])
        self.bar.ask("Which headers?")
        self.bar.wait_answer("Sent as written.")
        subprocess.run(["bash", "-c", self.line.replace("curl ", "curl -sS -o /dev/null ", 1)], check=True, timeout=30)
        program, curl = self.fake.chat_requests()
        pick = lambda req: {name: [v for k, v in req["headers"] if k.lower() == name] for name in AS_CURL_SENDS}
        self.assertEqual(pick(program), pick(curl))
        self.assertEqual(pick(program)["cookie"], ["session=abc; theme=dark"])


if __name__ == "__main__":
    unittest.main()
