-- The list shows each conversation's number of messages: kept here by the message triggers, so
-- listing reads one row per conversation instead of counting every conversation's messages.
ALTER TABLE conversations ADD COLUMN message_count INTEGER NOT NULL DEFAULT 0;

UPDATE conversations SET message_count = (SELECT count(*) FROM messages m WHERE m.conversation_id = conversations.id);

-- The insert trigger already updates the row: the count goes in the same update.
DROP TRIGGER IF EXISTS update_conversation_timestamp_on_message_insert;
CREATE TRIGGER update_conversation_timestamp_on_message_insert
AFTER INSERT ON messages
FOR EACH ROW
BEGIN
    UPDATE conversations SET updated_at = NEW.timestamp, message_count = message_count + 1 WHERE id = NEW.conversation_id;
END;

CREATE TRIGGER IF NOT EXISTS count_conversation_messages_on_delete
AFTER DELETE ON messages
FOR EACH ROW
BEGIN
    UPDATE conversations SET message_count = message_count - 1 WHERE id = OLD.conversation_id;
END;

CREATE TRIGGER IF NOT EXISTS count_conversation_messages_on_move
AFTER UPDATE OF conversation_id ON messages
FOR EACH ROW
WHEN OLD.conversation_id IS NOT NEW.conversation_id
BEGIN
    UPDATE conversations SET message_count = message_count - 1 WHERE id = OLD.conversation_id;
    UPDATE conversations SET message_count = message_count + 1 WHERE id = NEW.conversation_id;
END;

-- Newest first with the id between equal times, read in that order from the index: no sort.
-- The old index is its first column alone.
CREATE INDEX IF NOT EXISTS idx_conversations_updated_at_id ON conversations(updated_at DESC, id);
DROP INDEX IF EXISTS idx_conversations_updated_at;

-- A save deletes and inserts every message of its conversation: one index fewer to keep. Lookups
-- by conversation (the list, the cascade) use the index that starts with the same column.
DROP INDEX IF EXISTS idx_messages_conversation_id;
