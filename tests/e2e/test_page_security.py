"""What a page may run and send in the real web view: the content security policy of
the app scheme and the bridge's refusal of malformed or too deeply nested calls."""

import unittest

from harness import HalvoraApp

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


if __name__ == "__main__":
    unittest.main()
