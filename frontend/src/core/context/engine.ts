// The model behind the side requests (summaries, memory extraction, source selection): the chat
// engine, unless a test sets another.
import { collectAnswer, fetchAIResponse, type ChatItem } from "../engines/chat";
import type { CurlProvider, ProviderSelection } from "../providers/types";

export type { ChatItem };

export interface SideRequest {
  provider?: CurlProvider;
  selectedProvider: ProviderSelection;
  systemPrompt: string;
  userMessage: string;
}

/** The chat engine's request: the side requests send no history and no images. */
export type ModelEngine = (request: SideRequest & { history: []; imagesBase64: [] }) => AsyncIterable<ChatItem>;

let engine: ModelEngine = fetchAIResponse;

/** Replaces the engine; without an argument the chat engine is back. */
export function setModelEngine(e?: ModelEngine): void {
  engine = e ?? fetchAIResponse;
}

export type ModelAnswer = { ok: true; text: string } | { ok: false; message: string };

/** Joins the answer; a failure item or a thrown configuration error is a failure. */
export async function askModel(request: SideRequest): Promise<ModelAnswer> {
  try {
    const answer = await collectAnswer(engine({ ...request, history: [], imagesBase64: [] }));
    return answer.ok ? answer : { ok: false, message: answer.message };
  } catch (err) {
    return { ok: false, message: err instanceof Error ? err.message : String(err) };
  }
}

/** Removes JSON code-fence markers (``` with a directly following "json" in any case) and trims. */
export function stripFences(text: string): string {
  return text.replace(/```(?:json)?/gi, "").trim();
}
