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
        cls.app.start()
        cls.app.wait_for_window("dashboard")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_start_up_migrated_the_database(self):
        db = self.app.app_data / "Halvora.db"
        self.assertTrue(db.exists())
        with sqlite3.connect(db) as c:
            versions = [r[0] for r in c.execute("SELECT version FROM _halvora_migrations ORDER BY version")]
            self.assertEqual(versions, list(range(1, 15)))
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
            "values": ["msg_2000_user", "conv_e2e", "user", "Hello \u00e9", 2000, None]})
        rows = app.invoke("dashboard", "plugin:sql|select", {
            "db": "sqlite:Halvora.db",
            "query": "SELECT c.id, c.updated_at, c.language, m.content FROM conversations c "
                     "JOIN messages m ON m.conversation_id = c.id WHERE c.id = ?",
            "values": ["conv_e2e"]})
        self.assertEqual(rows, [{"id": "conv_e2e", "updated_at": 2000, "language": "es", "content": "Hello \u00e9"}])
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

    def test_selection_window_page_is_refused(self):
        app = self.app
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
