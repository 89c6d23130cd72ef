"""The call pages in the real program: the calls list by day, a transcript without the seller's
marked lines exported to a file, a conversation deleted from its transcript after a confirmation,
and a call scorecard made through the fake hosted service,
stored once and shown with its chart on a second visit."""

import base64
import json
import os
import sqlite3
import time
import unittest
from pathlib import Path

from call_pages_helpers import GO, JS_HELPERS, seed_calls, sse_pieces
from harness import HalvoraApp, wait_until
from overlay_helpers import FakeService

DAY = 86_400_000
SCORECARD = {
    "prospect_name": "Dana", "company_name": "Acme", "outcome": "follow_up", "deal_score": 72,
    "final_stage": "evaluation", "objection_count": 1, "objection_types": ["price_too_high"],
    "buy_signal_count": 2, "buy_signal_types": ["asked_for_pilot"], "competitor_count": 0,
    "competitors_mentioned": [], "pain_points": ["manual reports"], "next_steps": ["send proposal"],
    "budget_mentioned": True, "timeline_mentioned": "Q1", "follow_up_date": None,
    "rep_talk_ratio": 0.7, "prospect_talk_ratio": 0.3, "total_exchanges": 2,
    "ai_verdict": "Strong discovery; talk less.", "strengths": ["rapport"], "improvements": ["listen more"],
    "call_summary": "Acme wants a pilot.",
}


def noon(days_ago: int) -> int:
    t = time.localtime(time.time() - days_ago * 86400)
    return int(time.mktime((t.tm_year, t.tm_mon, t.tm_mday, 12, 0, 0, 0, 0, -1)) * 1000)


def heading(ms: int) -> str:
    t = time.localtime(ms / 1000)
    return time.strftime(f"%A, %B {t.tm_mday}, %Y", t)


class CallPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fake = FakeService()
        cls.app = HalvoraApp(env={"APP_ENDPOINT": cls.fake.base, "API_ACCESS_KEY": "e2e-key"})
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.db = cls.app.app_data / "Halvora.db"
        assert wait_until(lambda: cls.db.exists(), timeout=15)
        today, yesterday = noon(0), noon(1)
        seed_calls(cls.db, [
            {"id": "c_old", "title": "Kickoff", "messages": [("user", "Hello", yesterday - 3600_000)]},
            {"id": "c_late", "title": "Pricing call", "messages": [("user", "Hi", yesterday), ("assistant", "Hey", yesterday + 60_000)]},
            {"id": "c_new", "title": "Intro", "messages": [
                ("user", "We need SSO for 200 seats", today - 120_000),
                ("user", "what do I answer? [from:seller]", today - 110_000),
                ("assistant", "[For:Seller] ask about their timeline", today - 100_000),
                ("assistant", "SSO is included in **Enterprise**.", today - 90_000),
            ]},
        ])
        cls.app.listen("dashboard", "download-finished")
        cls.app.listen("dashboard", "download-failed")
        cls.app.run_js("dashboard", "localStorage.setItem('Halvora_api_enabled', 'true'); return true")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.fake.stop()

    def js(self, script, *args):
        return self.app.run_js("dashboard", script, *args)

    def wait_js(self, script, *args, timeout=20):
        self.assertTrue(wait_until(lambda: self.js(script, *args), timeout=timeout, interval=0.1), script)

    def go(self, route, view):
        self.js(GO, "/settings")
        self.js(GO, route)
        self.wait_js(f"return !!document.querySelector('[data-view={view}][data-loaded=true], [data-view={view}][data-loading=false]')")
        self.js(JS_HELPERS)

    def test_calls_list_groups_by_day_in_last_exchange_order(self):
        self.go("/chats", "CallsPage")
        days = self.js("""
            return [...document.querySelectorAll('[data-testid=call-day]')].map((d) => [
              d.querySelector('h2').textContent,
              [...d.querySelectorAll('[data-testid=call-card]')].map((c) => c.dataset.id)]);
        """)
        self.assertEqual(days, [[heading(noon(0)), ["c_new"]], [heading(noon(1)), ["c_late", "c_old"]]])
        self.assertIn("4 exchanges", self.js("return document.querySelector('[data-id=c_new]').textContent"))
        self.js("__e2eUi.fill(document.querySelector('input[placeholder=\"Search call sessions...\"]'), 'pricing'); return true")
        self.wait_js("return document.querySelectorAll('[data-testid=call-day]').length === 1")
        self.assertEqual(self.js("return [...document.querySelectorAll('[data-testid=call-card]')].map((c) => c.dataset.id)"), ["c_late", "c_old"])
        self.js("document.querySelector('[data-id=c_late]').click(); return true")
        self.wait_js("return location.pathname === '/calls/view/c_late'")

    def test_delete_from_the_transcript_asks_first_then_goes_back(self):
        seed_calls(self.db, [{"id": "c_doomed", "title": "Wrong number", "messages": [("user", "Who is this?", noon(0) - 600_000)]}])

        def count():
            c = sqlite3.connect(self.db, timeout=30)
            try:
                return c.execute("SELECT count(*) FROM conversations WHERE id = 'c_doomed'").fetchone()[0]
            finally:
                c.close()

        try:
            self.go("/chats", "CallsPage")
            self.wait_js("return !!document.querySelector('[data-id=c_doomed]')")
            self.js("document.querySelector('[data-id=c_doomed]').click(); return true")
            self.wait_js("return !!document.querySelector('[data-view=CallTranscriptPage][data-loaded=true]')")
            self.js("__e2eUi.byText('button', 'Delete').click(); return true")
            self.wait_js("return !!document.querySelector('[role=alertdialog]')")
            self.assertEqual(self.js("return document.querySelector('[role=alertdialog] h2').textContent"), "Delete Conversation")
            self.assertIn("Are you sure you want to delete this conversation? This action cannot be undone.",
                          self.js("return document.querySelector('[role=alertdialog]').innerText"))
            self.js("__e2eUi.byText('button', 'Cancel', document.querySelector('[role=alertdialog]')).click(); return true")
            self.wait_js("return !document.querySelector('[role=alertdialog]')")
            self.assertEqual(count(), 1)

            self.js("__e2eUi.byText('button', 'Delete').click(); return true")
            self.wait_js("return !!document.querySelector('[role=alertdialog]')")
            self.js("__e2eUi.byText('button', 'Delete', document.querySelector('[role=alertdialog]')).click(); return true")
            self.wait_js("return location.pathname === '/chats' && !!document.querySelector('[data-view=CallsPage]')")
            self.assertTrue(wait_until(lambda: count() == 0, timeout=15))
            self.wait_js("return !document.querySelector('[data-id=c_doomed]')")
        finally:
            with sqlite3.connect(self.db, timeout=30) as c:
                c.execute("DELETE FROM conversations WHERE id = 'c_doomed'")

    def test_transcript_leaves_out_marked_lines_and_exports(self):
        self.go("/calls/view/c_new", "CallTranscriptPage")
        self.wait_js("return document.querySelectorAll('[data-testid=transcript-entry]').length === 2")
        entries = self.js("""
            return [...document.querySelectorAll('[data-testid=transcript-entry]')].map((e) =>
              [e.dataset.kind, e.querySelector('[data-testid=entry-content]').innerText.trim()]);
        """)
        self.assertEqual(entries, [["prospect", "We need SSO for 200 seats"], ["suggested-response", "SSO is included in Enterprise."]])
        self.assertIn("2 entries · 1 prospect · 1 suggested replies", self.js("return document.body.innerText"))
        self.assertEqual(self.js("return document.querySelectorAll('[data-testid=day-divider]').length"), 1)

        before = len(self.app.events("dashboard", "download-finished"))
        self.js("__e2eUi.byText('button', 'Download').click(); return true")
        got = self.app.wait_for_events("dashboard", "download-finished", count=before + 1, timeout=20)[-1]
        text = Path(got["path"]).read_text()
        self.assertEqual(Path(got["path"]).parent, Path(os.environ["HOME"]) / "Downloads")
        self.assertEqual(got["fileName"], "intro.md")
        self.assertIn("# Intro", text)
        self.assertIn("## ASSISTANT: SSO is included in **Enterprise**.", text)
        self.assertEqual(self.app.events("dashboard", "download-failed"), [])
        self.wait_js("return document.body.innerText.includes('Downloaded')")

    def test_analytics_are_made_once_stored_and_shown_with_the_chart(self):
        self.fake.control("reset", {})
        text = json.dumps(SCORECARD)
        self.fake.control("script", {"path": "/v1/chat/completions", "response": {
            "headers": [["Content-Type", "text/event-stream"]], "pieces": sse_pieces("```json\n" + text[:40], text[40:] + "\n```")}})
        self.go("/calls/view/c_late", "CallTranscriptPage")
        self.wait_js("return !!document.querySelector('[data-testid=analytics-button]:not([disabled])')")
        self.assertIn("Create Analytics", self.js("return document.querySelector('[data-testid=analytics-button]').textContent"))
        self.js("document.querySelector('[data-testid=analytics-button]').click(); return true")
        self.wait_js("return !!document.querySelector('[data-testid=scorecard]')", timeout=30)
        chats = [r for r in self.fake.control("requests") if r["path"] == "/v1/chat/completions"]
        self.assertEqual(len(chats), 1)
        self.assertIn("TRANSCRIPT:\\nPROSPECT: Hi\\n\\nAI SUGGESTED: Hey", base64.b64decode(chats[0]["body_b64"]).decode())
        with sqlite3.connect(self.db) as c:
            rows = c.execute("SELECT deal_score, outcome, pain_signal_count, budget_mentioned, created_at, updated_at FROM call_analytics WHERE conversation_id = 'c_late'").fetchall()
        self.assertEqual(len(rows), 1)
        self.assertEqual(rows[0][:4], (72, "follow_up", 1, 1))

        # A second visit reads the stored row: no new request, the ring drawn, the verdict as summary.
        self.go("/calls/view/c_late", "CallTranscriptPage")
        self.wait_js("return document.body.innerText.includes('Deal score: 72/100')")
        self.assertIn("View Analytics", self.js("return document.querySelector('[data-testid=analytics-button]').textContent"))
        self.js("document.querySelector('[data-testid=analytics-button]').click(); return true")
        self.wait_js("return !!document.querySelector('[data-testid=deal-score-ring] svg path')")
        panel = self.js("return document.querySelector('[data-testid=call-analytics-panel]').innerText")
        self.assertIn("Strong discovery; talk less.", panel)
        self.assertIn("You  70%", panel)
        self.assertIn("You talked too much", panel)
        self.assertEqual(self.js("return document.querySelector('[data-testid=deal-score-ring]').dataset.colour"), "#10b981")
        chats = [r for r in self.fake.control("requests") if r["path"] == "/v1/chat/completions"]
        self.assertEqual(len(chats), 1)
        with sqlite3.connect(self.db) as c:
            self.assertEqual(c.execute("SELECT count(*) FROM call_analytics").fetchone()[0], 1)


if __name__ == "__main__":
    unittest.main()
