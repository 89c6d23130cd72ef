"""What a page may run and send in the real web view: the content security policy of
the app scheme, the bridge's refusal of malformed or too deeply nested calls, and what a page
may not do for the back end or for another window: give the bar hidden by its shortcut its clicks
and keys back (or take them from the shown bar), or drag the bar from the dashboard."""

import unittest

from harness import HalvoraApp, wait_until
from key_recorder import KeyRecorder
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


class OneProgram:
    """Test-class fixture: one program for the class, its dashboard loaded."""

    @classmethod
    def setUpClass(cls):
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()


class PageSecurity(OneProgram, unittest.TestCase):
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
        # Posted past the bridge, a call carries no page's token: it is not answered, whatever it holds.
        post = ("window.webkit.messageHandlers.ipc.postMessage(arguments[0])"
                ".then((v) => done({ok: true, v}), (e) => done({ok: false, e: String(e.message || e)}));")
        for message, error in [({"cmd": "get_app_version", "bytes": ["x"]}, "Command is not available"),
                               ({"args": {}}, "Command is not available"),
                               ('{"cmd": "get_app_version", "args": {}}', "Command get_app_version is not available"),
                               ('x\n{"cmd": "get_app_version", "args": {}}', "Command get_app_version is not available")]:
            got = app.run_js_async("dashboard", post, message)
            self.assertEqual(got, {"ok": False, "e": error}, message)
        deep = ("let h = []; for (let i = 0; i < 5000; i++) h = [h];"
                "window.__HALVORA__.invoke('get_app_version', {history: h})"
                ".then((v) => done({ok: true, v}), (e) => done({ok: false, e: String(e.message || e)}));")
        self.assertEqual(app.run_js_async("dashboard", deep), {"ok": False, "e": "Malformed command call"})
        # The program goes on serving.
        self.assertEqual(app.invoke("dashboard", "get_app_version"), "0.1.9")



# Runs in the dashboard page: code that waits for a slow answer and would then, once a reload has
# replaced its page, try to write to the database through the bridge object it held, through
# `window.webkit` (which then names the new page) and through the message handler it held. It
# notes each try in `window.__stale`, which is the new page's by then.
REPLACED_PAGE = r"""
window.__replaced = true;
const db = 'sqlite:Halvora.db';
const held = window.__HALVORA__;
const heldIpc = window.webkit.messageHandlers.ipc;
const insert = (id) => ({db, query: "INSERT INTO memories (id, content, source_conversation_id) VALUES (?, 'x', 'c')", values: [id]});
const note = (how, p) => {
  window.__stale = (window.__stale || []).concat([how]);
  return Promise.resolve(p).catch(() => {});
};
const slow = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000) SELECT count(*) AS n FROM c";
held.invoke('plugin:sql|select', {db, query: slow, values: []}).finally(() => {
  note('held bridge', held.invoke('plugin:sql|execute', insert('stale-held-bridge')));
  note('window.webkit', window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd: 'plugin:sql|execute', args: insert('stale-window')})));
  note('held handler', heldIpc.postMessage(JSON.stringify({cmd: 'plugin:sql|execute', args: insert('stale-held-handler')})));
});
setTimeout(() => location.reload(), 50);
done(true);
"""
SLOW = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000) SELECT count(*) AS n FROM c"


class ReplacedPage(OneProgram, unittest.TestCase):
    """The bridge answers only the page its view shows."""

    def stale_rows(self):
        return self.app.invoke("dashboard", "plugin:sql|select", {
            "db": "sqlite:Halvora.db", "query": "SELECT id FROM memories WHERE id LIKE 'stale-%'", "values": []})

    def test_the_answer_to_a_page_a_reload_replaced_reaches_no_code(self):
        app = self.app
        self.assertEqual(app.invoke("dashboard", "get_app_version"), "0.1.9")
        self.assertTrue(app.run_js_async("dashboard", REPLACED_PAGE))
        self.assertTrue(wait_until(lambda: app._page_loaded("dashboard") and app.run_js(
            "dashboard", "return !!window.__HALVORA__ && !window.__replaced"), timeout=60))
        # The database runs one statement at a time: once the new page's own slow query is
        # answered, the replaced page's was answered before it, to nobody.
        self.assertEqual(app.invoke("dashboard", "plugin:sql|select", {"db": "sqlite:Halvora.db", "query": SLOW,
                                                                        "values": []}, timeout=120), [{"n": 3000000}])
        self.assertEqual(app.invoke("dashboard", "get_app_version"), "0.1.9")
        self.assertIsNone(app.run_js("dashboard", "return window.__stale || null"))
        self.assertEqual(self.stale_rows(), [])

    def test_a_page_reached_by_going_back_has_a_bridge_that_answers(self):
        app = self.app
        app.wait_for_window("dashboard")
        app.run_js("dashboard", "window.__before = true; location.assign('/index.html#/settings');")
        wait_until(lambda: app._page_loaded("dashboard") and app.run_js("dashboard", "return !window.__before"), timeout=60)
        app.run_js("dashboard", "history.back()")
        self.assertTrue(wait_until(lambda: app._page_loaded("dashboard") and
                                   app.run_js("dashboard", "return location.pathname") == "/chats", timeout=60))
        self.assertEqual(app.invoke("dashboard", "get_app_version"), "0.1.9")


# Runs in the dashboard page, left in the background: every 50 ms it asks for the bar, by its
# command and by its visibility event, and notes the answers.
ASK_FOR_THE_BAR = r"""
window.__asked = [];
const note = (p) => p.then(() => window.__asked.push('shown'), (e) => window.__asked.push(String(e.message || e)));
window.__asking = setInterval(() => {
  note(window.__HALVORA__.invoke('open_overlay'));
  note(window.__HALVORA__.invoke('plugin:event|emit', {event: 'toggle-window-visibility', payload: true}));
}, 50);
"""
REFUSED = "Failed to show overlay: a page may show it only right after a click, a key or a shortcut of Halvora"


class NoPageTakesTheKeyboard(OneProgram, unittest.TestCase):
    """A page brings the bar forward only right after the user's own action in the program."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.app.wait_for_window("main")

    def test_a_page_in_the_background_cannot_take_the_keys_typed_in_another_program(self):
        app = self.app
        recorder = KeyRecorder()
        self.addCleanup(recorder.stop)
        sh("windowactivate", "--sync", int(recorder.window.id, 0))
        self.assertTrue(wait_until(recorder.has_focus, timeout=10))
        app.run_js("dashboard", ASK_FOR_THE_BAR)
        try:
            text = "thekeysallgotothewindowtheuseristypingin"
            sh("type", "--delay", 25, text)
            self.assertTrue(wait_until(lambda: recorder.typed() == text, timeout=20), recorder.typed())
        finally:
            app.run_js("dashboard", "clearInterval(window.__asking)")
        asked = app.run_js("dashboard", "return window.__asked")
        self.assertGreater(len(asked), 0)
        self.assertEqual(set(asked), {REFUSED})
        self.assertTrue(recorder.has_focus())
        self.assertFalse(app.invoke("dashboard", "plugin:window|is_visible", {"label": "main"}))

    def test_the_users_click_in_the_dashboard_lets_its_page_show_the_bar_once(self):
        app = self.app
        d = app.x_window(DASHBOARD_TITLE).geometry()
        sh("mousemove", "--sync", d["x"] + d["width"] // 2, d["y"] + d["height"] - 20)
        app.run_js("dashboard", "window.__clicked = 0; addEventListener('mousedown', () => { window.__clicked += 1; }, true)")
        sh("click", 1)
        self.assertTrue(wait_until(lambda: app.run_js("dashboard", "return window.__clicked") > 0, timeout=10))
        self.assertEqual(app.try_invoke("dashboard", "open_overlay"), {"ok": True, "value": None})
        self.assertTrue(wait_until(lambda: app.invoke("dashboard", "plugin:window|is_visible", {"label": "main"}), timeout=10))
        # The click is used up: the page's next request waits for another one.
        self.assertEqual(app.try_invoke("dashboard", "open_overlay"), {"ok": False, "error": REFUSED})


NO_PRESS = {"ok": False, "error": "No mouse button is held on the window"}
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
                # The window hears of the press a moment after it is made: until then the call
                # finds no press held on it.
                answer = [None]

                def drag():
                    answer[0] = app.try_invoke("dashboard", "plugin:window|start_dragging", {"label": "dashboard"})
                    return answer[0] != NO_PRESS

                wait_until(drag, timeout=10)
                self.assertEqual(answer[0], {"ok": True, "value": None})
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

    def test_a_page_drags_its_window_only_for_a_press_on_it_that_is_still_held(self):
        app, bar = self.app, self.bar
        dashboard = app.x_window(DASHBOARD_TITLE)
        recorder = KeyRecorder()  # another program's window
        self.addCleanup(recorder.stop)
        places = lambda: (bar.window().geometry()["x"], bar.window().geometry()["y"],
                          dashboard.geometry()["x"], dashboard.geometry()["y"])
        before = places()
        r = recorder.window.geometry()
        x, y = r["x"] + r["width"] // 2, r["y"] + r["height"] // 2
        # The user holds the button down in the other program, then with no button held at all.
        for held in (True, False):
            with self.subTest(held=held):
                sh("mousemove", "--sync", x, y)
                if held:
                    sh("mousedown", 1)
                try:
                    for label in ("dashboard", "main"):
                        self.assertEqual(app.try_invoke(label, "plugin:window|start_dragging"), NO_PRESS, label)
                    for step in range(1, 7):
                        sh("mousemove", "--sync", x + 40 * step, y - 40 * step)
                finally:
                    if held:
                        sh("mouseup", 1)
                self.assertEqual(places(), before)


if __name__ == "__main__":
    unittest.main()
