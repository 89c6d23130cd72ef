-- The analytics of one call conversation; at most one row per conversation.
CREATE TABLE IF NOT EXISTS call_analytics (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL UNIQUE,
    call_duration_secs INTEGER DEFAULT 0,
    call_date INTEGER NOT NULL,
    objection_count INTEGER DEFAULT 0,
    buy_signal_count INTEGER DEFAULT 0,
    competitor_mention_count INTEGER DEFAULT 0,
    pain_signal_count INTEGER DEFAULT 0,
    stall_signal_count INTEGER DEFAULT 0,
    objection_types TEXT DEFAULT '[]',
    competitors_mentioned TEXT DEFAULT '[]',
    buy_signal_types TEXT DEFAULT '[]',
    deal_score INTEGER DEFAULT 0,
    final_stage TEXT DEFAULT 'discovery',
    outcome TEXT DEFAULT 'unknown' CHECK (outcome IN ('won', 'lost', 'follow_up', 'no_decision', 'unknown')),
    prospect_name TEXT,
    company_name TEXT,
    pain_points TEXT DEFAULT '[]',
    next_steps TEXT DEFAULT '[]',
    budget_mentioned INTEGER DEFAULT 0,
    timeline_mentioned TEXT,
    follow_up_date TEXT,
    rep_message_count INTEGER DEFAULT 0,
    prospect_message_count INTEGER DEFAULT 0,
    ai_verdict TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (conversation_id) REFERENCES conversations(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_call_analytics_conversation_id ON call_analytics(conversation_id);
CREATE INDEX IF NOT EXISTS idx_call_analytics_call_date ON call_analytics(call_date DESC);
CREATE INDEX IF NOT EXISTS idx_call_analytics_outcome ON call_analytics(outcome);
