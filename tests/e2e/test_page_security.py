"""What a page may run and send in the real web view: the content security policy of
the app scheme, the bridge's refusal of malformed or too deeply nested calls, and what a page
may not do for the back end or for another window: give the bar hidden by its shortcut its clicks
and keys back (or take them from the shown bar), or drag the bar from the dashboard."""

import unittest

from harness import HalvoraApp, wait_until
from overlay_helpers import DASHBOARD_TITLE, INPUT, ShownBar, sh

# Runs in the dashboard page; answers what the policy let through.
PROBE = r"""
const seen = [];
document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective.split(' ')[0]));
window.__inlineRan = false;
const s = document.createElement('script');
s.textContent = 'window.__inlineRan = true;';
document.body.appendChild(s);
let evalRan = false;
try { evalRan = eval('true'); } catch (e) { evalRan = false; }
const f = document.createElement('iframe');
f.src = 'app://localhost/index.html';
document.body.appendChild(f);
const o = document.createElement('object');
o.data = 'app://localhost/index.html';
document.body.appendChild(o);
const styled = document.createElement('div');
styled.setAttribute('style', 'width: 123px');
document.body.appendChild(styled);
setTimeout(() => {
  const width = styled.getBoundingClientRect().width;
  f.remove(); o.remove(); styled.remove();
  done({inlineRan: window.__inlineRan, evalRan, width, seen: Array.from(new Set(seen)).sort()});
}, 500);
"""


class PageSecurity(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_only_the_apps_own_scripts_run(self):
        app = self.app
        # The app's bundled scripts did run: the page rendered and the bridge answers.
        self.assertEqual(app.invoke("dashboard", "get_app_version"), "0.1.9")
        self.assertTrue(app.run_js("dashboard", "return document.querySelectorAll('#root *').length > 0"))
        got = app.run_js_async("dashboard", PROBE)
        self.assertFalse(got["inlineRan"])
        self.assertFalse(got["evalRan"])
        self.assertEqual(got["width"], 123)  # inline styles are allowed
        self.assertIn("script-src", got["seen"])
        self.assertIn("frame-src", got["seen"])
        self.assertIn("object-src", got["seen"])

    def test_malformed_and_deep_calls_are_refused(self):
        app = self.app
        post = ("window.webkit.messageHandlers.ipc.postMessage(arguments[0])"
                ".then((v) => done({ok: true, v}), (e) => done({ok: false, e: String(e.message || e)}));")
        for message in [{"cmd": "get_app_version", "bytes": ["x"]},
                        {"cmd": "get_app_version", "bytes": [300]},
                        {"args": {}}]:
            got = app.run_js_async("dashboard", post, message)
            self.assertEqual(got, {"ok": False, "e": "Malformed command call"}, message)
        deep = ("let h = []; for (let i = 0; i < 5000; i++) h = [h];"
                "window.webkit.messageHandlers.ipc.postMessage({cmd: 'get_app_version', args: {history: h}})"
                ".then((v) => done({ok: true, v}), (e) => done({ok: false, e: String(e.message || e)}));")
        self.assertEqual(app.run_js_async("dashboard", deep), {"ok": False, "e": "Malformed command call"})
        # The program goes on serving.
        self.assertEqual(app.invoke("dashboard", "get_app_version"), "0.1.9")


CHAT_INPUT_FOCUSED = "return !!document.activeElement && document.activeElement.hasAttribute('data-chat-input')"


class NoPageActsForAnother(ShownBar, unittest.TestCase):
    def test_the_bars_page_cannot_give_its_hidden_bar_input_or_take_it_from_the_shown_bar(self):
        app, bar = self.app, self.bar
        self.move_bar_over_the_dashboard()

        self.press_until_hidden(True)
        bar_id = int(bar.window().id, 0)
        self.assertEqual(app.try_invoke("main", "set_window_input", {"enabled": True}),
                         {"ok": False, "error": "Failed to set window input: the bar is hidden"})
        self.clicks_and_keys_pass_the_hidden_bar()

        # Shown by its shortcut, the bar keeps its clicks and keys whatever its page asks.
        self.press_until_hidden(False)
        self.assertEqual(app.try_invoke("main", "set_window_input", {"enabled": False}),
                         {"ok": False, "error": "Failed to set window input: the bar is shown"})
        sh("windowactivate", "--sync", bar_id)
        bar.click("[data-chat-input]")
        self.assertTrue(wait_until(lambda: bar.js(INPUT)["presses"] >= 1, timeout=10), bar.js(INPUT))
        self.assertTrue(wait_until(lambda: bar.js(CHAT_INPUT_FOCUSED), timeout=10))
        sh("type", "--delay", 15, "xyz")
        self.assertTrue(wait_until(lambda: bar.js("return document.querySelector('[data-chat-input]').value") == "xyz", timeout=10),
                        bar.js("return document.querySelector('[data-chat-input]').value"))

    def test_the_dashboard_cannot_drag_the_bar(self):
        app, bar = self.app, self.bar
        dashboard = app.x_window(DASHBOARD_TITLE)
        bar_at, d = bar.window().geometry(), dashboard.geometry()
        # A press on the dashboard's page, below its header and clear of the bar, held while its
        # page asks to drag the bar.
        x, y = d["x"] + d["width"] // 2, d["y"] + d["height"] * 3 // 4
        self.assertFalse(bar_at["x"] <= x < bar_at["x"] + bar_at["width"] and bar_at["y"] <= y < bar_at["y"] + bar_at["height"],
                         (bar_at, x, y))
        sh("mousemove", "--sync", x, y)
        sh("mousedown", 1)
        try:
            self.assertEqual(app.try_invoke("dashboard", "plugin:window|start_dragging", {"label": "main"}),
                             {"ok": False, "error": "Command plugin:window|start_dragging not allowed for window dashboard"})
            for step in range(1, 7):
                sh("mousemove", "--sync", x + 30 * step, y + 30 * step)
        finally:
            sh("mouseup", 1)
        after = bar.window().geometry()
        self.assertEqual((after["x"], after["y"]), (bar_at["x"], bar_at["y"]))

        # The same press and moves with the dashboard's own drag move the dashboard: the pointer
        # would have carried a window along. The window manager takes a drag over when it gets to
        # it; on a loaded machine it may refuse one whose press the page still holds, so the press
        # is made again.
        def dragged_once():
            sh("mousemove", "--sync", x, y)
            sh("mousedown", 1)
            try:
                self.assertEqual(app.try_invoke("dashboard", "plugin:window|start_dragging", {"label": "dashboard"}),
                                 {"ok": True, "value": None})
                jiggle = [0]

                def followed():
                    jiggle[0] = 1 - jiggle[0]
                    sh("mousemove", x + 180 + jiggle[0], y + 180)
                    return dashboard.geometry()["x"] >= d["x"] + 100

                return wait_until(followed, timeout=5)
            finally:
                sh("mouseup", 1)

        self.assertTrue(any(dragged_once() for _ in range(6)), dashboard.geometry())
        after = bar.window().geometry()
        self.assertEqual((after["x"], after["y"]), (bar_at["x"], bar_at["y"]))


if __name__ == "__main__":
    unittest.main()
