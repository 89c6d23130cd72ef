"""The overlay bar in the real program, driven by real key presses and pointer moves: a typed
question answered by a loopback provider (through the HTTP plugin) and by the fake hosted service,
each stored in the database; the screenshot shortcut attaching the monitor's picture that reaches
the provider as an image; the window growing with its panel and shrinking back; and an answer with
code, a table, math and a diagram rendered while a script in it stays inert."""

import base64
import json
import unittest

from harness import wait_until
from overlay_helpers import ShownBar, conversations, png_size, request_body, sh

MARKER = "[FROM:SELLER]"


class OverlayJourneys(ShownBar, unittest.TestCase):
    @classmethod
    def settings(cls, fake):
        return {**super().settings(fake),
                "screenshot_config": json.dumps({"mode": "manual", "autoPrompt": "Describe", "enabled": True})}

    def setUp(self):
        self.fake.control("reset", {})
        self.app.run_js("dashboard", "localStorage.setItem('Halvora_api_enabled', 'false')")

    def close_panel(self):
        self.bar.click("[aria-label='Clear conversation']")
        self.assertTrue(wait_until(lambda: self.bar.height() == 54, timeout=10), self.bar.height())

    def test_1_provider_answer_streams_and_is_stored_and_the_bar_grows_and_shrinks(self):
        bar = self.bar
        self.assertTrue(wait_until(lambda: bar.height() == 54, timeout=10), bar.height())
        self.fake.script_chat(["Open with ", "their Q3 ", "numbers."], delay_ms=40)
        bar.ask("How should I open the call?")
        self.assertTrue(wait_until(lambda: bar.height() == 600, timeout=10), bar.height())
        bar.wait_answer("Open with their Q3 numbers.")
        # Memory extraction asks the same provider afterwards: take the question's own request.
        req = [r for r in self.fake.chat_requests() if "How should I open the call?" in json.dumps(request_body(r))][0]
        body = request_body(req)
        self.assertTrue(body["stream"])
        # The question is stored as it goes out and the answer a moment after it arrives: wait for both.
        asked = lambda: [c for c in conversations(self.app) if c[1].startswith("How should I open")]
        self.assertTrue(wait_until(lambda: asked() and len(asked()[0][2]) >= 2, timeout=10), asked())
        [(cid, title, messages)] = asked()
        self.assertTrue(cid.startswith("conv_"))
        self.assertEqual(title, "How should I open the call?")
        self.assertEqual(messages, [("user", "How should I open the call?" + MARKER), ("assistant", "Open with their Q3 numbers.")])
        self.close_panel()

    def test_2_hosted_answer_streams_and_is_stored(self):
        self.app.run_js("dashboard", "localStorage.setItem('Halvora_api_enabled', 'true')")
        self.fake.script_chat(["Hosted ", "answer"], delay_ms=30)
        self.bar.ask("Hosted question")
        self.bar.wait_answer("Hosted answer")
        # Memory extraction of the earlier question can still reach the service: take this question's own request.
        req = [r for r in self.fake.chat_requests() if "Hosted question" in json.dumps(request_body(r))][0]
        self.assertEqual(req["headers_map"].get("authorization") if "headers_map" in req else None, None)
        self.assertIn("Hosted question", json.dumps(request_body(req)))
        self.assertTrue(wait_until(lambda: any(("assistant", "Hosted answer") in m for *_x, m in conversations(self.app)),
                                   timeout=10))
        stored = [m for *_x, m in conversations(self.app)]
        self.assertTrue(any(("assistant", "Hosted answer") in m for m in stored), stored)
        self.close_panel()

    def test_3_screenshot_shortcut_attaches_the_monitor_and_reaches_the_provider(self):
        bar = self.bar
        sh("key", "ctrl+shift+s")
        self.assertTrue(wait_until(lambda: bar.js("const b = document.querySelector('[data-attachment-count]'); return b ? b.textContent : null") == "1", timeout=15))
        # The attachment list shows the back end's preview of the picture, not megabytes of base64.
        bar.js("document.querySelector('button[aria-label=\"Attach images\"]').click()")
        shown = "const i = document.querySelector('[data-view=AttachmentsPanel] img'); return i && i.complete ? [i.getAttribute('src'), i.naturalWidth, i.naturalHeight] : null"
        self.assertTrue(wait_until(lambda: bar.js(shown), timeout=15))
        src, width, height = bar.js(shown)
        self.assertRegex(src, r"^/held/[0-9a-f]{32}\.preview\.png$")
        self.assertEqual((width, height), (640, 360))
        bar.js("[...document.querySelectorAll('[data-view=AttachmentsPanel] button')].find(b => b.textContent.trim() === 'Close').click()")
        self.assertTrue(wait_until(lambda: bar.js("return !document.querySelector('[data-view=AttachmentsPanel]')"), timeout=10))
        self.fake.script_chat(["I see ", "your screen"])
        bar.ask("What is on my screen?")
        bar.wait_answer("I see your screen")
        [req] = [r for r in self.fake.chat_requests() if "image_url" in json.dumps(request_body(r)) and "your screen" not in json.dumps(request_body(r))]
        content = request_body(req)["messages"][-1]["content"]
        urls = [part["image_url"]["url"] for part in content if part.get("type") == "image_url"]
        self.assertEqual(len(urls), 1)
        self.assertTrue(urls[0].startswith("data:image/png;base64,"))
        self.assertEqual(png_size(base64.b64decode(urls[0].split(",", 1)[1])), (1920, 1080))
        # A boolean, not the element: the badge may leave while an element would be sent back.
        self.assertTrue(wait_until(lambda: bar.js("return !document.querySelector('[data-attachment-count]')"), timeout=10))
        # Sent, the screenshot is let go: the back end serves it no more.
        gone = "return fetch(arguments[0]).then(() => false, () => true)"
        self.assertTrue(wait_until(lambda: self.app.run_js_async("main", gone.replace("return ", "") + ".then(done)", src), timeout=10))
        self.close_panel()

    def test_4_rich_answer_renders_and_a_script_in_it_does_not_run(self):
        bar = self.bar
        answer = "\n".join([
            "Here is the plan.", "",
            "| Step | Owner |", "|---|---|", "| Demo | Ana |", "",
            "```python", "def roi(gain, cost):", "    return (gain - cost) / cost", "```", "",
            "$$E = mc^2$$", "",
            "```mermaid", "graph TD", "  A[Call] --> B[Demo]", "  click A href \"javascript:window.__pwned=1\"", "```", "",
            "<script>window.__pwned = 1</script>", "<img src=x onerror=\"window.__pwned=2\">",
            "[docs](javascript:window.__pwned=3)",
        ])
        pieces = [answer[i:i + 25] for i in range(0, len(answer), 25)]
        self.fake.script_chat(pieces, delay_ms=10)
        bar.ask("Give me the plan")
        diagram = "const d = document.querySelector('[data-diagram]'); return d ? [d.dataset.diagram, d.innerText.slice(-200)] : null"
        # Mermaid loads on the first diagram and draws one at a time: slow on a loaded machine.
        self.assertTrue(wait_until(lambda: bar.js("return !!document.querySelector('[data-diagram=drawn] svg')"), timeout=60),
                        bar.js(diagram))
        self.assertTrue(wait_until(lambda: bar.js("return !!document.querySelector('[data-answer] .md-code .shiki')"), timeout=20))
        self.assertTrue(wait_until(lambda: bar.js("return !!document.querySelector('[data-answer] .katex')"), timeout=20))
        self.assertEqual(bar.js("return document.querySelectorAll('[data-answer] td').length"), 2)
        self.assertIsNone(bar.js("return window.__pwned === undefined ? null : window.__pwned"))
        self.assertEqual(bar.js("return document.querySelectorAll('[data-answer] script, [data-answer] img, [data-answer] [onerror]').length"), 0)
        self.assertIn("<script>", bar.answer_text())
        # Clicks on the diagram node and the javascript: link run nothing and keep the page.
        bar.click("[data-diagram=drawn] svg .node")
        bar.click("[data-answer] a")
        self.assertIsNone(bar.js("return window.__pwned === undefined ? null : window.__pwned"))
        self.assertEqual(bar.js("return location.pathname"), "/")
        self.close_panel()


if __name__ == "__main__":
    unittest.main()
