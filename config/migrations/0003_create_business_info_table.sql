-- The user's company details, kept in the one row "default".
CREATE TABLE IF NOT EXISTS business_info (
    id TEXT PRIMARY KEY DEFAULT 'default',
    company_name TEXT NOT NULL DEFAULT '',
    industry TEXT NOT NULL DEFAULT '',
    website TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    target_customer TEXT NOT NULL DEFAULT '',
    value_prop TEXT NOT NULL DEFAULT '',
    company_size TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL DEFAULT (unixepoch() * 1000),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch() * 1000)
);

INSERT OR IGNORE INTO business_info (id) VALUES ('default');

CREATE TRIGGER IF NOT EXISTS business_info_updated_at
AFTER UPDATE ON business_info
FOR EACH ROW
BEGIN
    UPDATE business_info SET updated_at = (unixepoch() * 1000) WHERE id = OLD.id;
END;
