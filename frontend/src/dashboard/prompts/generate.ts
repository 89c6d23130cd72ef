// Asking the hosted service to write a system prompt from a description.
import { hosted, type SystemPromptResponse } from "../../core/host/commands";
import { errorText } from "../../core/errorText";

export type Generated = { ok: true; name: string; prompt: string } | { ok: false; message: string } | { ok: "empty" };

export const GENERATE_FAILED = "Failed to generate prompt";

/** The back end's own text of a failure is shown; an answer lacking a name or text changes nothing. */
export async function generateSystemPrompt(
  description: string,
  create: (userPrompt: string) => Promise<SystemPromptResponse> = hosted.createSystemPrompt,
): Promise<Generated> {
  try {
    const answer = await create(description.trim());
    if (answer?.system_prompt && answer?.prompt_name) return { ok: true, name: answer.prompt_name, prompt: answer.system_prompt };
    return { ok: "empty" };
  } catch (e) {
    console.error("Error generating system prompt:", e);
    return { ok: false, message: errorText(e, GENERATE_FAILED) };
  }
}
