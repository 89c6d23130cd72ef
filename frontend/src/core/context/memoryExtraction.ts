// After an answered turn: ask the model for the facts of the conversation worth keeping.
import type { CurlProvider, ProviderSelection } from "../providers/types";
import { insertMemory, MEMORY_CONTENT_LIMIT } from "../data/memories";
import { askModel, stripFences, type ModelEngine } from "./engine";

export const MEMORY_EXTRACTION_SYSTEM_PROMPT = [
  "You are a memory extraction assistant. ",
  "Your only job is to read a conversation and extract important facts worth remembering for future conversations.",
  "Return ONLY a valid JSON array. No markdown, no explanation, no code blocks.",
].join("\n");

export const MEMORY_EXTRACTION_PROMPT =
  [
    "Read this conversation and extract 3-7 important facts worth remembering.",
    "",
    "Rules:",
    "- Each fact must be one sentence, under 200 characters",
    "- Focus on: decisions made, problems mentioned, user preferences, people or companies named, objections raised, goals stated",
    "- Ignore small talk, greetings, and filler",
    "- Tags must be 1-3 word topic keywords",
    "- Importance: 3=critical (decisions, names, goals), 2=useful (preferences, problems), 1=minor",
    "",
    "Return format \u2014 JSON array only, nothing else:",
    "[",
    '  { "content": "fact here", "tags": ["topic1", "topic2"], "importance": 2 },',
    "  ...",
    "]",
    "",
    "Conversation:",
  ].join("\n") + "\n";

const MIN_MESSAGES = 4;
const MAX_FACTS = 7;
const MAX_TAGS = 5;

export interface ChatTurn {
  role: string;
  content: string;
}

export function transcriptOf(messages: ChatTurn[]): string {
  return messages.map((m) => `${m.role === "user" ? "User" : "Assistant"}: ${m.content}`).join("\n\n");
}

/** The facts of a model answer, or undefined when it holds no readable list. */
export function parseFacts(answer: string): { content: string; tags: string[]; importance: number }[] | undefined {
  const text = stripFences(answer);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    const start = text.indexOf("[");
    const end = text.lastIndexOf("]");
    if (start < 0 || end <= start) return undefined;
    try {
      parsed = JSON.parse(text.slice(start, end + 1));
    } catch {
      console.warn("Memory extraction: could not parse AI response");
      return undefined;
    }
  }
  if (!Array.isArray(parsed)) return undefined;
  return parsed
    .filter((e): e is { content: string; tags?: unknown; importance?: unknown } => typeof e?.content === "string" && e.content.trim().length > 10)
    .slice(0, MAX_FACTS)
    .map((e) => ({
      content: e.content.trim().slice(0, MEMORY_CONTENT_LIMIT),
      tags: Array.isArray(e.tags) ? e.tags.slice(0, MAX_TAGS).map((t) => String(t)) : [],
      importance: e.importance === 1 || e.importance === 2 || e.importance === 3 ? e.importance : 1,
    }));
}

/** Stores the facts the model finds in the conversation; never fails, and callers need not wait. */
export async function extractMemories(
  messages: ChatTurn[],
  conversationId: string,
  provider: CurlProvider | undefined,
  selectedProvider: ProviderSelection,
  model: ModelEngine,
): Promise<void> {
  try {
    const turns = messages.filter((m) => m.role !== "system");
    if (turns.length < MIN_MESSAGES) return;
    const answer = await askModel(model, {
      provider,
      selectedProvider,
      systemPrompt: MEMORY_EXTRACTION_SYSTEM_PROMPT,
      userMessage: MEMORY_EXTRACTION_PROMPT + transcriptOf(turns),
    });
    if (!answer.ok) throw new Error(answer.message);
    const facts = parseFacts(answer.text);
    if (!facts) return;
    await Promise.all(facts.map((f) => insertMemory({ ...f, source_conversation_id: conversationId })));
  } catch (e) {
    console.error("Memory extraction failed silently:", e);
  }
}
