// The languages a call can be answered in, in the order the picker lists them.

export interface ConversationLanguage {
  code: string;
  name: string;
  nativeName: string;
}

export const DEFAULT_LANGUAGE = "en";

const L = (code: string, name: string, nativeName: string): ConversationLanguage => ({ code, name, nativeName });

export const CONVERSATION_LANGUAGES: readonly ConversationLanguage[] = [
  L("en", "English", "English"),
  L("es", "Spanish", "Español"),
  L("fr", "French", "Français"),
  L("de", "German", "Deutsch"),
  L("it", "Italian", "Italiano"),
  L("pt", "Portuguese", "Português"),
  L("nl", "Dutch", "Nederlands"),
  L("pl", "Polish", "Polski"),
  L("ru", "Russian", "Русский"),
  L("ja", "Japanese", "日本語"),
  L("ko", "Korean", "한국어"),
  L("zh", "Chinese (Simplified)", "简体中文"),
  L("zh-tw", "Chinese (Traditional)", "繁體中文"),
  L("ar", "Arabic", "العربية"),
  L("hi", "Hindi", "हिन्दी"),
  L("tr", "Turkish", "Türkçe"),
  L("vi", "Vietnamese", "Tiếng Việt"),
  L("th", "Thai", "ไทย"),
  L("id", "Indonesian", "Bahasa Indonesia"),
  L("he", "Hebrew", "עברית"),
  L("uk", "Ukrainian", "Українська"),
  L("cs", "Czech", "Čeština"),
  L("sv", "Swedish", "Svenska"),
  L("da", "Danish", "Dansk"),
  L("fi", "Finnish", "Suomi"),
  L("no", "Norwegian", "Norsk"),
  L("hu", "Hungarian", "Magyar"),
  L("el", "Greek", "Ελληνικά"),
  L("ro", "Romanian", "Română"),
  L("sk", "Slovak", "Slovenčina"),
  L("bg", "Bulgarian", "Български"),
  L("sr", "Serbian", "Српски"),
  L("hr", "Croatian", "Hrvatski"),
  L("sl", "Slovenian", "Slovenščina"),
  L("lt", "Lithuanian", "Lietuvių"),
  L("lv", "Latvian", "Latviešu"),
  L("et", "Estonian", "Eesti"),
  L("fa", "Persian", "فارسی"),
  L("ur", "Urdu", "اردو"),
  L("sw", "Swahili", "Kiswahili"),
  L("tl", "Tagalog", "Tagalog"),
  L("mn", "Mongolian", "Монгол"),
  L("ne", "Nepali", "नेपाली"),
  L("si", "Sinhala", "සිංහල"),
  L("km", "Khmer", "ខ្មែរ"),
  L("my", "Burmese", "မြန်မာ"),
  L("lo", "Lao", "ລາວ"),
  L("ka", "Georgian", "ქართული"),
  L("hy", "Armenian", "Հայերեն"),
  L("az", "Azerbaijani", "Azərbaycan"),
  L("kk", "Kazakh", "Қазақ"),
  L("uz", "Uzbek", "O'zbek"),
  L("af", "Afrikaans", "Afrikaans"),
  L("zu", "Zulu", "isiZulu"),
  L("xh", "Xhosa", "isiXhosa"),
  L("yo", "Yoruba", "Yorùbá"),
  L("ig", "Igbo", "Igbo"),
  L("ha", "Hausa", "Hausa"),
  L("am", "Amharic", "አማርኛ"),
  L("ti", "Tigrinya", "ትግርኛ"),
  L("so", "Somali", "Soomaali"),
];

/** Languages whose English name, own name or code holds the search, in any case. */
export function searchLanguages(search: string): ConversationLanguage[] {
  const q = search.toLowerCase();
  return CONVERSATION_LANGUAGES.filter((l) => l.name.toLowerCase().includes(q) || l.nativeName.toLowerCase().includes(q) || l.code.toLowerCase().includes(q));
}

export function languageLabel(code: string): string | undefined {
  const l = CONVERSATION_LANGUAGES.find((x) => x.code === code);
  return l && `${l.nativeName} (${l.name})`;
}
