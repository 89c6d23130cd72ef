// The response lengths and languages, and the system prompt every request carries. The settings
// come from the caller: the engines read no storage.
import { FORMATTING_RULES } from "../settings/keys";
import type { ResponseSettings } from "../settings/readers";

export type ResponseLengthId = "short" | "medium" | "auto";

export interface ResponseLength {
  id: ResponseLengthId;
  title: string;
  description: string;
  prompt: string;
}

export const RESPONSE_LENGTHS: readonly ResponseLength[] = Object.freeze([
  {
    id: "short",
    title: "Short",
    description: "Best for quick answers, summaries, and when you need to save time",
    prompt:
      "IMPORTANT: You must keep your response extremely brief and concise. Limit your answer to 2-4 sentences maximum. Provide only the most essential information. Do not include explanations, examples, or additional context unless explicitly requested. Get straight to the point. This is a strict requirement.",
  },
  {
    id: "medium",
    title: "Medium",
    description: "Balanced responses with adequate explanations for most tasks",
    prompt:
      "IMPORTANT: Provide responses with moderate length - not too brief, not too lengthy. Keep your answer to 1-2 paragraphs (approximately 4-8 sentences). Include key explanations and relevant details, but avoid being overly verbose or adding unnecessary elaboration. Stay focused and well-organized. This is a strict requirement.",
  },
  {
    id: "auto",
    title: "Auto",
    description: "AI determines the best length based on your question's complexity",
    prompt:
      "IMPORTANT: Carefully assess the complexity and scope of the question, then adjust your response length accordingly. For simple questions, be brief (2-4 sentences). For moderate questions, provide balanced detail (1-2 paragraphs). For complex questions, give comprehensive answers with appropriate depth. Always match the response length to what the question actually requires - no more, no less.",
  },
]);

export interface ResponseLanguage {
  id: string;
  name: string;
  flag: string;
  prompt: string;
}

function lang(id: string, name: string, flag: string, native?: string, shown = name): ResponseLanguage {
  return { id, name, flag, prompt: native ? `Respond in ${shown} (${native}).` : `Respond in ${shown}.` };
}

export const RESPONSE_LANGUAGES: readonly ResponseLanguage[] = Object.freeze([
  lang("english", "English", "🇺🇸"),
  lang("spanish", "Spanish", "🇪🇸", "Español"),
  lang("french", "French", "🇫🇷", "Français"),
  lang("german", "German", "🇩🇪", "Deutsch"),
  lang("italian", "Italian", "🇮🇹", "Italiano"),
  lang("portuguese", "Portuguese", "🇵🇹", "Português"),
  lang("dutch", "Dutch", "🇳🇱", "Nederlands"),
  lang("russian", "Russian", "🇷🇺", "Русский"),
  lang("chinese", "Chinese", "🇨🇳", "简体中文", "Simplified Chinese"),
  lang("japanese", "Japanese", "🇯🇵", "日本語"),
  lang("korean", "Korean", "🇰🇷", "한국어"),
  lang("arabic", "Arabic", "🇸🇦", "العربية"),
  lang("turkish", "Turkish", "🇹🇷", "Türkçe"),
  lang("polish", "Polish", "🇵🇱", "Polski"),
  lang("swedish", "Swedish", "🇸🇪", "Svenska"),
  lang("norwegian", "Norwegian", "🇳🇴", "Norsk"),
  lang("danish", "Danish", "🇩🇰", "Dansk"),
  lang("finnish", "Finnish", "🇫🇮", "Suomi"),
  lang("greek", "Greek", "🇬🇷", "Ελληνικά"),
  lang("czech", "Czech", "🇨🇿", "Čeština"),
  lang("hungarian", "Hungarian", "🇭🇺", "Magyar"),
  lang("romanian", "Romanian", "🇷🇴", "Română"),
  lang("ukrainian", "Ukrainian", "🇺🇦", "Українська"),
  lang("vietnamese", "Vietnamese", "🇻🇳", "Tiếng Việt"),
  lang("thai", "Thai", "🇹🇭", "ไทย"),
  lang("indonesian", "Indonesian", "🇮🇩", "Bahasa Indonesia"),
  lang("malay", "Malay", "🇲🇾", "Bahasa Melayu"),
  lang("hebrew", "Hebrew", "🇮🇱", "עברית"),
  lang("filipino", "Filipino", "🇵🇭", "Tagalog"),
]);

/**
 * The system prompt a request carries: the conversation's language line and the base prompt, the
 * length and language sentences and the formatting rules.
 */
export function composeSystemPrompt(base: string, settings: ResponseSettings, language?: string): string {
  const head = language ? `YOU MUST RESPOND IN ${language.toUpperCase()} LANGUAGE. ${base}` : base;
  const parts: string[] = [];
  if (head) parts.push(head);
  const length = RESPONSE_LENGTHS.find((l) => l.id === settings.responseLength)?.prompt;
  if (length?.trim()) parts.push(length);
  const chosen = RESPONSE_LANGUAGES.find((l) => l.id === settings.language)?.prompt;
  if (chosen?.trim()) parts.push(chosen);
  parts.push(FORMATTING_RULES);
  return parts.join(" ");
}
