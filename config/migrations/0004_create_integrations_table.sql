-- Connection state of outside services; tokens live in the credential store, never here.
CREATE TABLE IF NOT EXISTS integrations (
    id TEXT PRIMARY KEY,
    display_name TEXT NOT NULL,
    is_connected INTEGER NOT NULL DEFAULT 0,
    metadata TEXT,
    keychain_key TEXT,
    connected_at INTEGER,
    last_synced_at INTEGER,
    created_at INTEGER NOT NULL DEFAULT (unixepoch() * 1000),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch() * 1000)
);

INSERT OR IGNORE INTO integrations (id, display_name) VALUES
    ('hubspot', 'HubSpot'),
    ('salesforce', 'Salesforce'),
    ('gmail', 'Gmail'),
    ('outlook', 'Outlook'),
    ('pipedrive', 'Pipedrive');

CREATE TRIGGER IF NOT EXISTS integrations_updated_at
AFTER UPDATE ON integrations
FOR EACH ROW
BEGIN
    UPDATE integrations SET updated_at = (unixepoch() * 1000) WHERE id = OLD.id;
END;
