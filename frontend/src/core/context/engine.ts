// The model behind the side requests (summaries, memory extraction, source selection): a service
// the caller hands in, the chat engine with the stored settings in the app.
import { collectAnswer, type ChatItem } from "../engines/chat";
import type { CurlProvider, ProviderSelection } from "../providers/types";
import { errorText } from "../errorText";

export type { ChatItem };

export interface SideRequest {
  provider?: CurlProvider;
  selectedProvider: ProviderSelection;
  systemPrompt: string;
  userMessage: string;
}

/** Answers a side request; side requests send no history and no images. */
export type ModelEngine = (request: SideRequest) => AsyncIterable<ChatItem>;

export type ModelAnswer = { ok: true; text: string } | { ok: false; message: string };

/** Joins the answer; a failure item or a thrown configuration error is a failure. */
export async function askModel(model: ModelEngine, request: SideRequest): Promise<ModelAnswer> {
  try {
    const answer = await collectAnswer(model(request));
    return answer.ok ? answer : { ok: false, message: answer.message };
  } catch (err) {
    return { ok: false, message: errorText(err, String(err)) };
  }
}

/** Removes JSON code-fence markers (``` with a directly following "json" in any case) and trims. */
export function stripFences(text: string): string {
  return text.replace(/```(?:json)?/gi, "").trim();
}
