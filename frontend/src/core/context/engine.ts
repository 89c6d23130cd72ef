// The model behind the side requests (summaries, memory extraction, source selection). The chat
// engine is the default; tests set their own.
import type { CurlProvider, ProviderSelection } from "../providers/types";

export type ChatItem = { type: "piece"; text: string } | { type: "failure"; message: string };

export interface SideRequest {
  provider?: CurlProvider;
  selectedProvider: ProviderSelection;
  systemPrompt: string;
  userMessage: string;
}

/** The chat engine's request: the side requests send no history and no images. */
export type ModelEngine = (request: SideRequest & { history: []; imagesBase64: [] }) => AsyncIterable<ChatItem>;

let engine: ModelEngine | undefined;

export function setModelEngine(e: ModelEngine | undefined): void {
  engine = e;
}

export type ModelAnswer = { ok: true; text: string } | { ok: false; message: string };

/** Joins the answer; a failure item or a thrown configuration error is a failure. */
export async function askModel(request: SideRequest): Promise<ModelAnswer> {
  const e = engine;
  if (!e) return { ok: false, message: "The chat engine is not available" };
  let text = "";
  try {
    for await (const item of e({ ...request, history: [], imagesBase64: [] })) {
      if (item.type === "failure") return { ok: false, message: item.message };
      text += item.text;
    }
  } catch (err) {
    return { ok: false, message: err instanceof Error ? err.message : String(err) };
  }
  return { ok: true, text };
}

/** Removes JSON code-fence markers (``` with a directly following "json" in any case) and trims. */
export function stripFences(text: string): string {
  return text.replace(/```(?:json)?/gi, "").trim();
}
