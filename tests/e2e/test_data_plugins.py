"""The database, file-system and path plugins and the settings file in the real program."""

import base64
import json
import os
import sqlite3
import stat
import unittest

from harness import HalvoraApp, wait_until


class DataPlugins(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = HalvoraApp()
        # What a settings write killed before its rename (kill -9) leaves behind.
        cls.app.app_data.mkdir(parents=True)
        cls.left_temporary = cls.app.app_data / ".secure_storage.json.k9Xq2Z"
        cls.left_temporary.write_text('{"selected_Halvora_model":"ha')
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        # The overlay's page loads after the dashboard has painted.
        cls.app.wait_for_window("main")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_start_up_migrated_the_database(self):
        db = self.app.app_data / "Halvora.db"
        self.assertTrue(db.exists())
        with sqlite3.connect(db) as c:
            versions = [r[0] for r in c.execute("SELECT version FROM _halvora_migrations ORDER BY version")]
            self.assertEqual(versions, list(range(1, 17)))
            self.assertEqual(c.execute("SELECT title FROM conversations WHERE id = 'ai_employee'").fetchone(),
                             ("AI Employee",))

    def test_dashboard_page_uses_the_database(self):
        app = self.app
        self.assertEqual(app.invoke("dashboard", "plugin:sql|load", {"db": "sqlite:Halvora.db"}), "sqlite:Halvora.db")
        r = app.invoke("dashboard", "plugin:sql|execute", {
            "db": "sqlite:Halvora.db",
            "query": "INSERT INTO conversations (id, title, created_at, updated_at, language) VALUES (?, ?, ?, ?, ?)",
            "values": ["conv_e2e", "End to end", 1000, 1000, "es"]})
        self.assertEqual(r["rowsAffected"], 1)
        app.invoke("dashboard", "plugin:sql|execute", {
            "db": "sqlite:Halvora.db",
            "query": "INSERT INTO messages (id, conversation_id, role, content, timestamp, attached_files) "
                     "VALUES (?, ?, ?, ?, ?, ?)",
            "values": ["msg_2000_user", "conv_e2e", "user", "Hello \u00e9 \U0001F600", 2000, None]})
        rows = app.invoke("dashboard", "plugin:sql|select", {
            "db": "sqlite:Halvora.db",
            "query": "SELECT c.id, c.updated_at, c.language, m.content FROM conversations c "
                     "JOIN messages m ON m.conversation_id = c.id WHERE c.id = ?",
            "values": ["conv_e2e"]})
        self.assertEqual(rows, [{"id": "conv_e2e", "updated_at": 2000, "language": "es", "content": "Hello \u00e9 \U0001F600"}])
        refused = app.try_invoke("dashboard", "plugin:sql|load", {"db": "sqlite:../outside.db"})
        self.assertFalse(refused["ok"])
        self.assertIn("plain file name", refused["error"])

    def test_dashboard_page_writes_and_reads_a_file(self):
        app = self.app
        base = app.invoke("dashboard", "plugin:path|resolve_directory", {"directory": "AppData"})
        self.assertEqual(base, str(app.app_data))
        docs = base + "/documents"
        app.invoke("dashboard", "plugin:fs|mkdir", {"path": docs, "options": {"recursive": True}})
        path = docs + "/rag_1_notes.md"
        data = base64.b64encode("# Notes\nPricing tiers \u00e9".encode()).decode()
        app.invoke("dashboard", "plugin:fs|write_file", {"path": path, "data": data, "options": {}})
        self.assertEqual(app.invoke("dashboard", "plugin:fs|read_text_file", {"path": path}),
                         "# Notes\nPricing tiers \u00e9")
        outside = app.try_invoke("dashboard", "plugin:fs|read_text_file", {"path": base + "/../../../../etc/hostname"})
        self.assertEqual(outside, {"ok": False, "error": "forbidden path: " + base + "/../../../../etc/hostname"})
        # The pages reach the documents folder only: never the database or the settings file.
        for path in [base + "/Halvora.db", base + "/secure_storage.json", docs + "/../Halvora.db"]:
            r = app.try_invoke("dashboard", "plugin:fs|write_file", {"path": path, "data": "eA==", "options": {}})
            self.assertEqual(r, {"ok": False, "error": "forbidden path: " + path})

    def test_batch_commits_and_rolls_back_as_a_whole(self):
        app = self.app
        db = "sqlite:Halvora.db"
        app.invoke("dashboard", "plugin:sql|load", {"db": db})

        def insert(pid):
            return {"query": "INSERT INTO products (id, name) VALUES (?, ?)", "values": [pid, "Batch " + pid]}

        def names():
            rows = app.invoke("main", "plugin:sql|select", {
                "db": db, "query": "SELECT id FROM products WHERE id LIKE 'b_%' ORDER BY id", "values": []})
            return [r["id"] for r in rows]

        got = app.invoke("dashboard", "plugin:sql|batch", {"db": db, "statements": [insert("b_1"), insert("b_2")]})
        self.assertEqual([r["rowsAffected"] for r in got], [1, 1])
        self.assertEqual(names(), ["b_1", "b_2"])
        failed = app.try_invoke("main", "plugin:sql|batch",
                                {"db": db, "statements": [insert("b_3"), insert("b_1"), insert("b_4")]})
        self.assertEqual(failed, {"ok": False,
                                  "error": "error returned from database: (code: 1555) UNIQUE constraint failed: products.id"})
        self.assertEqual(names(), ["b_1", "b_2"])

    def test_page_sql_cannot_reach_the_librarys_internals(self):
        app = self.app
        app.invoke("dashboard", "plugin:sql|load", {"db": "sqlite:Halvora.db"})
        for query in ["PRAGMA writable_schema = ON", "SELECT fts3_tokenizer('simple')", "PRAGMA journal_mode = OFF",
                      "PRAGMA wal_autocheckpoint = 0", "ATTACH DATABASE 'x.db' AS x"]:
            r = app.try_invoke("dashboard", "plugin:sql|execute", {"db": "sqlite:Halvora.db", "query": query, "values": []})
            self.assertFalse(r["ok"], query)
            self.assertIn("not authorized", r["error"])
        r = app.try_invoke("dashboard", "plugin:sql|load", {"db": "sqlite:secure_storage.json"})
        self.assertFalse(r["ok"])
        self.assertIn("ending in .db", r["error"])

    def test_settings_file(self):
        app = self.app
        model = json.dumps({"id": "m1", "name": "Model One"})
        self.assertIsNone(app.invoke("dashboard", "secure_storage_save",
                                     {"items": [{"key": "selected_Halvora_model", "value": model}]}))
        self.assertEqual(app.invoke("main", "secure_storage_get"), {"selected_Halvora_model": model})
        f = app.app_data / "secure_storage.json"
        self.assertEqual(f.read_bytes(), json.dumps({"selected_Halvora_model": model},
                                                    separators=(",", ":")).encode())
        self.assertEqual(stat.S_IMODE(os.stat(f).st_mode), 0o600)
        bad = app.try_invoke("dashboard", "secure_storage_remove", {"keys": ["nope"]})
        self.assertEqual(bad, {"ok": False, "error": "Invalid storage key: nope"})

    def test_start_up_removed_the_settings_files_left_by_a_killed_write(self):
        self.assertFalse(self.left_temporary.exists())
        self.assertEqual(sorted(p.name for p in self.app.app_data.glob(".secure_storage.json.*")), [])

    def test_selection_window_page_is_refused(self):
        app = self.app
        app.user_key()  # a page starts a selection only right after the user's action
        self.assertIsNone(app.invoke("dashboard", "start_screen_capture"))
        try:
            self.assertTrue(wait_until(lambda: "capture-overlay-0" in app.handles(), timeout=15))
            for cmd, args in [("plugin:sql|load", {"db": "sqlite:Halvora.db"}),
                              ("plugin:fs|read_text_file", {"path": str(app.app_data / "secure_storage.json")}),
                              ("plugin:path|resolve_directory", {"directory": "AppData"})]:
                r = app.try_invoke("capture-overlay-0", cmd, args)
                self.assertEqual(r, {"ok": False, "error": f"Command {cmd} not allowed for window capture-overlay-0"})
        finally:
            app.try_invoke("dashboard", "close_overlay_window", {"reason": "test done"})


if __name__ == "__main__":
    unittest.main()
