// The system prompt and history of a question: the view's prompt plus the business, the matching
// memories and the product knowledge the model picks; a long history gets a summary of its older part.
import type { CurlProvider, ProviderSelection } from "../providers/types";
import { getBusinessInfo } from "../data/business";
import { listProductRagSources, type KnowledgeSource } from "../data/knowledgeSources";
import { MEMORY_SEARCH_LIMIT, retrieveMemoryContext } from "../data/memories";
import { getDefaultProduct } from "../data/products";
import { askModel, type ModelEngine } from "./engine";
import { buildKnowledgeBlock, selectKnowledgeSources } from "./knowledge";
import { transcriptOf, type ChatTurn } from "./memoryExtraction";

export const SUMMARY_THRESHOLD = 10;
export const SUMMARY_KEEP_RECENT = 6;
const SUMMARY_HEADING = "## Earlier Conversation Summary";

export const SUMMARY_PROMPT = [
  "You are a conversation summarizer. ",
  "Compress the provided conversation history into a single dense paragraph.",
  "Capture: key topics discussed, decisions made, questions asked, context established.",
  "Be specific \u2014 include names, numbers, and specifics mentioned.",
  "Write in past tense. Max 150 words.",
  "Return only the summary paragraph, nothing else.",
].join("\n");

export interface ContextInput {
  userInput: string;
  conversationMessages: ChatTurn[];
  baseSystemPrompt?: string;
  provider?: CurlProvider;
  selectedProvider: ProviderSelection;
  cachedSummary?: string;
  cachedSummaryUpToIndex?: number;
  sessionProductId?: string;
}

export interface BuiltContext {
  systemPrompt: string;
  history: ChatTurn[];
  newSummaryText?: string;
  newSummaryUpToIndex?: number;
}

export interface SummaryResult {
  history: ChatTurn[];
  summaryGenerated: boolean;
  summaryText?: string;
  summarizedUpToIndex?: number;
}

export async function buildBusinessContext(): Promise<string> {
  try {
    const [info, product] = await Promise.allSettled([getBusinessInfo(), getDefaultProduct()]);
    const lines = ["## Business Context"];
    if (info.status === "fulfilled" && info.value.company_name) {
      const b = info.value;
      lines.push(`Company: ${b.company_name}`);
      if (b.industry) lines.push(`Industry: ${b.industry}`);
      if (b.description) lines.push(`What we sell: ${b.description}`);
      if (b.target_customer) lines.push(`Target customer: ${b.target_customer}`);
      if (b.value_prop) lines.push(`Value proposition: ${b.value_prop}`);
    }
    if (product.status === "fulfilled" && product.value) {
      const p = product.value;
      lines.push(`Active product: ${p.name}${p.tagline ? ` \u2014 ${p.tagline}` : ""}`);
      if (p.pricing) lines.push(`Pricing: ${p.pricing}`);
      if (p.key_features.length) lines.push(`Key features: ${p.key_features.slice(0, 4).join(", ")}`);
      if (p.proof_points) lines.push(`Proof: ${p.proof_points}`);
    }
    return lines.length === 1 ? "" : lines.join("\n");
  } catch {
    return "";
  }
}

const summaryMessage = (text: string): ChatTurn => ({ role: "system", content: `${SUMMARY_HEADING}\n${text}` });

/**
 * Below the threshold the messages stay as they are; above it the older part becomes a summary (a
 * cached one when it covers exactly that part). A failed or empty summary leaves the recent messages alone.
 */
export async function summarizeHistory(
  messages: ChatTurn[],
  cachedSummary: string | undefined,
  cachedUpToIndex: number | undefined,
  provider: CurlProvider | undefined,
  selectedProvider: ProviderSelection,
  model: ModelEngine,
): Promise<SummaryResult> {
  if (messages.length < SUMMARY_THRESHOLD) return { history: messages, summaryGenerated: false };
  const split = messages.length - SUMMARY_KEEP_RECENT;
  const recent = messages.slice(split);
  if (cachedSummary && cachedUpToIndex === split) {
    return { history: [summaryMessage(cachedSummary), ...recent], summaryGenerated: false, summaryText: cachedSummary, summarizedUpToIndex: split };
  }
  const transcript = transcriptOf(messages.slice(0, split).filter((m) => m.role !== "system"));
  const answer = await askModel(model, { provider, selectedProvider, systemPrompt: SUMMARY_PROMPT, userMessage: `Summarize this conversation:\n\n${transcript}` });
  const text = answer.ok ? answer.text.trim() : "";
  if (!text) {
    console.warn("Conversation summarization failed, using recent messages only:", answer.ok ? "empty summary" : answer.message);
    return { history: recent, summaryGenerated: false };
  }
  return { history: [summaryMessage(text), ...recent], summaryGenerated: true, summaryText: text, summarizedUpToIndex: split };
}

export async function buildContext(input: ContextInput, model: ModelEngine): Promise<BuiltContext> {
  const { userInput, conversationMessages, provider, selectedProvider } = input;
  // A database error here fails the question: the caller reports it.
  const productId = input.sessionProductId || (await getDefaultProduct())?.id;

  const [business, memory, sources, summary] = await Promise.allSettled([
    buildBusinessContext(),
    retrieveMemoryContext(userInput, MEMORY_SEARCH_LIMIT),
    productId ? listProductRagSources(productId) : Promise.resolve([] as KnowledgeSource[]),
    summarizeHistory(conversationMessages, input.cachedSummary, input.cachedSummaryUpToIndex, provider, selectedProvider, model),
  ]);

  let knowledge = "";
  if (sources.status === "fulfilled" && sources.value.length) {
    try {
      const picked = new Set(await selectKnowledgeSources(userInput, sources.value, provider, selectedProvider, model));
      if (picked.size) knowledge = await buildKnowledgeBlock(sources.value.filter((s) => picked.has(s.id)));
    } catch (e) {
      console.error("RAG phase failed, continuing without it:", e);
    }
  }

  const base = input.baseSystemPrompt?.trim() ?? "";
  const parts: string[] = [];
  for (const part of [base, business.status === "fulfilled" ? business.value : "", memory.status === "fulfilled" ? memory.value : "", knowledge]) {
    if (part) parts.push(part, "");
  }
  const assembled = parts.join("\n").trim();
  const made = summary.status === "fulfilled" && summary.value.summaryGenerated ? summary.value : undefined;
  const built: BuiltContext = {
    systemPrompt: assembled || input.baseSystemPrompt || "",
    history: summary.status === "fulfilled" ? summary.value.history : conversationMessages,
    newSummaryText: made ? made.summaryText : input.cachedSummary,
    newSummaryUpToIndex: made ? made.summarizedUpToIndex : input.cachedSummaryUpToIndex,
  };
  // The prompt and history are the user's conversation: never written to the console, where
  // an error report could pick them up.
  return built;
}
