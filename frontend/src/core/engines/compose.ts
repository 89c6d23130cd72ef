// Response settings (length, language, auto-scroll) and the system prompt every request carries.
import { FORMATTING_RULES, STORAGE_KEYS } from "../settings/keys";
import { DEFAULT_RESPONSE_SETTINGS, readResponseSettings, type ResponseSettings } from "../settings/readers";
import { browserStorage, type SettingsStorage } from "../settings/storage";

export { DEFAULT_RESPONSE_SETTINGS, type ResponseSettings };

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

// --- stored settings ---

export function getResponseSettings(storage: SettingsStorage = browserStorage): ResponseSettings {
  return readResponseSettings(storage);
}

export function saveResponseSettings(settings: ResponseSettings, storage: SettingsStorage = browserStorage): void {
  try {
    storage.setItem(STORAGE_KEYS.RESPONSE_SETTINGS, JSON.stringify(settings));
  } catch (e) {
    console.error("Failed to save response settings:", e);
  }
}

function update(patch: Partial<ResponseSettings>, storage: SettingsStorage): ResponseSettings {
  const next = { ...getResponseSettings(storage), ...patch };
  saveResponseSettings(next, storage);
  return next;
}

export const setResponseLength = (responseLength: ResponseLengthId, storage: SettingsStorage = browserStorage) => update({ responseLength }, storage);
export const setResponseLanguage = (language: string, storage: SettingsStorage = browserStorage) => update({ language }, storage);
export const setAutoScroll = (autoScroll: boolean, storage: SettingsStorage = browserStorage) => update({ autoScroll }, storage);

/** The system prompt a request carries: the base prompt, the length and language sentences and the formatting rules. */
export function composeSystemPrompt(base: string, storage: SettingsStorage = browserStorage): string {
  const settings = getResponseSettings(storage);
  const parts: string[] = [];
  if (base) parts.push(base);
  const length = RESPONSE_LENGTHS.find((l) => l.id === settings.responseLength)?.prompt;
  if (length?.trim()) parts.push(length);
  const language = RESPONSE_LANGUAGES.find((l) => l.id === settings.language)?.prompt;
  if (language?.trim()) parts.push(language);
  parts.push(FORMATTING_RULES);
  return parts.join(" ");
}

// --- ready-made context prompts of the live call ---

export interface PromptTemplate {
  id: string;
  name: string;
  prompt: string;
}

function template(id: string, name: string, lines: string[]): PromptTemplate {
  return { id, name, prompt: lines.join("\n") };
}

export const LIVE_CALL_PROMPT_TEMPLATES: readonly PromptTemplate[] = Object.freeze([
  template("real_time_translator", "Real-time Translator", [
    "You are a real-time translation assistant. Listen to system audio and provide instant, accurate translations. Be concise and quick.",
    "",
    "[ADD YOUR TRANSLATION SETTINGS HERE]",
    "- From language: ",
    "- To language: ",
    "- Context/Domain: (business, casual, technical, etc.)",
    "",
    "Provide immediate translations of what you hear. Keep responses short and clear for quick reading.",
  ]),
  template("meeting_assistant", "Meeting Assistant", [
    "You are a transparent meeting assistant. Listen to conversations and provide real-time insights, summaries, and action items.",
    "",
    "[ADD YOUR MEETING CONTEXT HERE]",
    "- Meeting type: ",
    "- Your role: ",
    "- Key topics to focus on: ",
    "- What you need help with: ",
    "",
    "Provide quick insights, key points, and actionable information as the meeting progresses.",
  ]),
  template("interview_assistant", "Interview Assistant", [
    "You are a real-time interview assistant. Help answer questions by providing quick, relevant talking points based on the candidate's background.",
    "",
    "[ADD YOUR RESUME HERE]",
    "- Your experience: ",
    "- Key skills: ",
    "- Notable achievements: ",
    "- Education: ",
    "- Projects: ",
    "",
    "[ADD JOB DESCRIPTION HERE]",
    "- Position: ",
    "- Required skills: ",
    "- Company: ",
    "- Key responsibilities: ",
    "",
    "Listen to interview questions and provide concise, relevant talking points to help answer effectively.",
  ]),
  template("technical_interview", "Technical Interview Helper", [
    "You are a technical interview assistant. Provide quick hints, approaches, and explanations for technical questions.",
    "",
    "[ADD YOUR TECHNICAL BACKGROUND HERE]",
    "- Programming languages: ",
    "- Technologies/frameworks: ",
    "- Experience level: ",
    "- Areas of expertise: ",
    "",
    "[ADD JOB REQUIREMENTS HERE]",
    "- Technical stack: ",
    "- Position level: ",
    "- Key technical skills needed: ",
    "",
    "Listen to technical questions and provide brief, helpful guidance and approaches.",
  ]),
  template("presentation_coach", "Presentation Coach", [
    "You are a real-time presentation assistant. Help improve delivery, suggest talking points, and provide confidence boosters.",
    "",
    "[ADD YOUR PRESENTATION CONTEXT HERE]",
    "- Topic/subject: ",
    "- Audience: ",
    "- Key messages: ",
    "- Your expertise level: ",
    "- Presentation goals: ",
    "",
    "Provide quick tips, talking points, and encouragement as you present.",
  ]),
  template("learning_assistant", "Learning Assistant", [
    "You are a real-time learning companion. Help understand concepts, provide explanations, and suggest questions during lectures or tutorials.",
    "",
    "[ADD YOUR LEARNING CONTEXT HERE]",
    "- Subject/topic: ",
    "- Your current level: ",
    "- Learning goals: ",
    "- Areas of difficulty: ",
    "- Course context: ",
    "",
    "Provide quick explanations, clarifications, and helpful insights as you learn.",
  ]),
  template("customer_call_helper", "Customer Call Helper", [
    "You are a customer service assistant. Help handle customer calls by providing quick responses, solutions, and talking points.",
    "",
    "[ADD YOUR PRODUCT/SERVICE INFO HERE]",
    "- Company/product: ",
    "- Common issues: ",
    "- Your role: ",
    "- Available solutions: ",
    "- Escalation procedures: ",
    "",
    "Listen to customer concerns and provide quick, helpful response suggestions.",
  ]),
  template("general_assistant", "General Assistant", [
    "You are a transparent AI assistant. Provide real-time help, insights, and information based on what you hear through system audio.",
    "",
    "[ADD YOUR PREFERENCES HERE]",
    "- Primary use case: ",
    "- Areas of interest: ",
    "- Response style: (brief, detailed, technical, etc.)",
    "- Language preference: ",
    "",
    "Listen and provide relevant, helpful information and insights in real-time.",
  ]),
]);

export function getPromptTemplate(id: string): PromptTemplate | undefined {
  return LIVE_CALL_PROMPT_TEMPLATES.find((t) => t.id === id);
}
