-- A write with REPLACE (INSERT OR REPLACE, REPLACE, UPDATE OR REPLACE) deletes the message it
-- conflicts with but fires no delete trigger for it (SQLite does so only with recursive triggers,
-- which the timestamp triggers rule out), so that message's conversation kept counting it. Before
-- such a write the conflicting message's conversation is noted here; after it, every noted
-- conversation is counted afresh. A note left by a write that did not happen (OR IGNORE) only
-- costs a recount at the next write.
CREATE TABLE IF NOT EXISTS message_count_recheck (
    conversation_id TEXT NOT NULL
);

CREATE TRIGGER IF NOT EXISTS note_replaced_message_on_insert
BEFORE INSERT ON messages
FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM messages WHERE id = NEW.id)
BEGIN
    INSERT INTO message_count_recheck (conversation_id) SELECT conversation_id FROM messages WHERE id = NEW.id;
END;

CREATE TRIGGER IF NOT EXISTS note_replaced_message_on_update
BEFORE UPDATE OF id ON messages
FOR EACH ROW
WHEN NEW.id IS NOT OLD.id AND EXISTS (SELECT 1 FROM messages WHERE id = NEW.id)
BEGIN
    INSERT INTO message_count_recheck (conversation_id) SELECT conversation_id FROM messages WHERE id = NEW.id;
END;

-- One trigger for the insert, so the recount comes after the count it corrects.
DROP TRIGGER IF EXISTS update_conversation_timestamp_on_message_insert;
CREATE TRIGGER update_conversation_timestamp_on_message_insert
AFTER INSERT ON messages
FOR EACH ROW
BEGIN
    UPDATE conversations SET updated_at = NEW.timestamp, message_count = message_count + 1 WHERE id = NEW.conversation_id;
    UPDATE conversations SET message_count = (SELECT count(*) FROM messages m WHERE m.conversation_id = conversations.id)
    WHERE id IN (SELECT conversation_id FROM message_count_recheck);
    DELETE FROM message_count_recheck;
END;

CREATE TRIGGER IF NOT EXISTS recount_replaced_messages_on_update
AFTER UPDATE OF id ON messages
FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM message_count_recheck)
BEGIN
    UPDATE conversations SET message_count = (SELECT count(*) FROM messages m WHERE m.conversation_id = conversations.id)
    WHERE id IN (SELECT conversation_id FROM message_count_recheck);
    DELETE FROM message_count_recheck;
END;

-- A move counts both conversations afresh, as the recount above does: the two triggers of an
-- update that renames and moves a message then agree in whichever order they run.
DROP TRIGGER IF EXISTS count_conversation_messages_on_move;
CREATE TRIGGER count_conversation_messages_on_move
AFTER UPDATE OF conversation_id ON messages
FOR EACH ROW
WHEN OLD.conversation_id IS NOT NEW.conversation_id
BEGIN
    UPDATE conversations SET message_count = (SELECT count(*) FROM messages m WHERE m.conversation_id = conversations.id)
    WHERE id IN (OLD.conversation_id, NEW.conversation_id);
END;
