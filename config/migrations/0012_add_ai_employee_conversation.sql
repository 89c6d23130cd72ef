-- The companion conversation; once deleted it is not created again.
INSERT OR IGNORE INTO conversations (id, title, created_at, updated_at, language, product_id)
VALUES ('ai_employee', 'AI Employee', unixepoch() * 1000, unixepoch() * 1000, 'en', NULL);
