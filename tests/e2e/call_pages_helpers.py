"""Seeding and page helpers shared by the call pages' journeys and their render bench."""

import json
import sqlite3
from pathlib import Path

# Controlled inputs need the native setter; Radix triggers react to pointer down.
JS_HELPERS = """
window.__e2eUi = {
  byText(sel, text, root = document) {
    return [...root.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
  },
  fill(el, value) {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  },
};
return true;
"""

# Goes to a route inside the single page, as a sidebar link does.
GO = "history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate')); return true"


def seed_calls(db_file: Path, calls: list[dict]) -> None:
    """calls: {"id", "title", "messages": [(role, content, timestamp_ms), ...]}; the schema's trigger
    sets each conversation's last change to its newest message."""
    with sqlite3.connect(db_file, timeout=30) as c:
        for call in calls:
            first = min((m[2] for m in call["messages"]), default=call.get("created_at", 1))
            c.execute("INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, ?, ?)",
                      (call["id"], call["title"], first, call.get("updated_at", first)))
            c.executemany("INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)",
                          ((f"{call['id']}_m{i}", call["id"], role, content, ts)
                           for i, (role, content, ts) in enumerate(call["messages"])))


def sse_pieces(*texts):
    pieces = [{"data": "data: " + json.dumps({"choices": [{"delta": {"content": t}}]}) + "\n\n"} for t in texts]
    return pieces + [{"data": "data: [DONE]\n\n"}]
