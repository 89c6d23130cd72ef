-- Memory search walks memories in rank order (importance, then newest) and stops at its limit,
-- instead of sorting every match of a common keyword.
CREATE INDEX IF NOT EXISTS idx_memories_rank ON memories(importance DESC, created_at DESC);
