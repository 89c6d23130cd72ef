-- The product a conversation is about (not a foreign key: products may go, the id stays).
ALTER TABLE conversations ADD COLUMN product_id TEXT;

CREATE INDEX IF NOT EXISTS idx_conversations_product_id ON conversations(product_id);
