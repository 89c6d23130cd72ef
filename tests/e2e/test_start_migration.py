"""The dashboard's first list read on a database the program must migrate first: the page
starts loading while the database migrates beside it, and its first read waits for the
migration, so the list shows the calls kept by the older version with their counts. A
database the program cannot migrate still ends the start, with the reason.

Run: scripts/with-xvfb.sh --wm python3 tests/e2e/test_start_migration.py
"""

import os
import sqlite3
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import HalvoraApp, default_binary, wait_until

MIGRATIONS = Path(__file__).resolve().parents[2] / "config" / "migrations"
OLDER_VERSION = 14  # before the conversations kept their message counts

# Each call card's title and count, in the list's order.
LIST = """
return [...document.querySelectorAll('[data-view=CallsPage] [data-testid=call-card]')]
  .map((card) => [...card.querySelectorAll('span')].slice(0, 2).map((e) => e.textContent.trim()));
"""


def older_database(path: Path) -> None:
    """The schema and ledger an older version left, with two calls in it."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with sqlite3.connect(path) as c:
        c.execute("CREATE TABLE _halvora_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL, "
                  "applied_at INTEGER NOT NULL)")
        for f in sorted(MIGRATIONS.glob("*.sql")):
            version = int(f.name.split("_", 1)[0])
            if version > OLDER_VERSION:
                break
            c.executescript(f.read_text())
            c.execute("INSERT INTO _halvora_migrations VALUES (?, ?, 0)", (version, f.stem.split("_", 1)[1]))
        for cid, title, count in (("c_old", "Pricing call with Ada", 3), ("c_new", "Renewal call with Bo", 1)):
            c.execute("INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, 1000, 1000)",
                      (cid, title))
            for i in range(count):
                c.execute("INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)",
                          (f"{cid}_{i}", cid, "user" if i % 2 == 0 else "assistant", f"line {i}",
                           2000 + i + (100 if cid == "c_new" else 0)))


class StartMigrationTest(unittest.TestCase):
    def test_the_first_list_read_waits_for_the_migration(self):
        app = HalvoraApp()
        older_database(app.app_data / "Halvora.db")
        with app:
            app.wait_for_window("dashboard")
            self.assertTrue(wait_until(lambda: len(app.run_js("dashboard", LIST)) >= 2, timeout=30),
                            app.run_js("dashboard", LIST))
            # The newest first, with the counts the migration filled in.
            self.assertEqual(app.run_js("dashboard", LIST),
                             [["Renewal call with Bo", "1 exchanges"], ["Pricing call with Ada", "3 exchanges"]])
            with sqlite3.connect(app.app_data / "Halvora.db") as c:
                self.assertEqual(c.execute("SELECT max(version) FROM _halvora_migrations").fetchone()[0],
                                 len(list(MIGRATIONS.glob("*.sql"))))

    def test_a_database_it_cannot_migrate_ends_the_start_with_the_reason(self):
        with tempfile.TemporaryDirectory() as home:
            db = Path(home) / "com.corvane.Halvora" / "Halvora.db"
            older_database(db)
            with sqlite3.connect(db) as c:
                c.execute("INSERT INTO _halvora_migrations VALUES (99, 'from a newer version', 0)")
            env = dict(os.environ, XDG_DATA_HOME=home)
            env.setdefault("DBUS_SESSION_BUS_ADDRESS", "disabled:")
            run = subprocess.run([default_binary()], env=env, capture_output=True, text=True, timeout=120)
            self.assertEqual(run.returncode, 101, run.stderr)
            self.assertIn("error while running application: plugin sql: the database has migration 99 "
                          "(from a newer version), which this version of the program does not know", run.stderr)


if __name__ == "__main__":
    unittest.main()
