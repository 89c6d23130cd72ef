import type { ChatServices } from "./services";

const unavailable = (what: string) => () => Promise.reject(new Error(`${what} is not available`));

export const defaultChatServices: ChatServices = {
  async *fetchAIResponse() {
    yield { type: "failure", message: "The chat engine is not available" };
  },
  isHostedModeActive: () => false,
  buildContext: async (r) => ({ systemPrompt: r.baseSystemPrompt ?? "", history: r.conversationMessages }),
  getConversation: async () => null,
  saveConversation: unavailable("The conversation store"),
  extractMemories: async () => {},
  readJsonObject: () => null,
  autoScroll: () => true,
};
