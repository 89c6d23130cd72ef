// Stores the chat's exchanges in its conversation, one write after the other: a question asked
// while the previous exchange is still being written joins that conversation instead of starting
// a second one.
import { MESSAGES, type OverlayChatState } from "./overlayChatState";
import { ids, type Conversation, type Message, type OverlayChatServices } from "./services";

export interface ConversationWriterParts {
  services: Pick<OverlayChatServices, "getConversation" | "saveConversation" | "ownership">;
  state(): Pick<OverlayChatState, "currentConversationId" | "conversationHistory">;
  update(patch: Partial<OverlayChatState>): void;
  /** Another view writes the chat's conversation now: the chat lets it go. */
  forgetConversation(): void;
  /** The write starts a conversation of the chat's own. */
  startsOwn(): void;
}

export class ConversationWriter {
  private saving: Promise<void> = Promise.resolve();
  // Counts the chat's moves to another conversation (or none), so a write under way that ends
  // after one does not bring the old conversation back.
  private moves = 0;

  constructor(private readonly parts: ConversationWriterParts) {}

  /** The chat moved to another conversation, or to none. */
  moved(): void {
    this.moves++;
  }

  /**
   * Stores the conversation with this exchange after it. One under way (not `done`) is stored with
   * the answer so far, none while it is empty, and the chat's history stays without it.
   */
  save(userText: string, answer: string, t = Date.now(), done = true): Promise<void> {
    if (done && (!userText || !answer)) {
      console.error("Cannot save conversation: missing message content");
      return Promise.resolve();
    }
    const next = this.saving.then(() => this.write(userText, answer, t, done));
    this.saving = next.catch(() => {});
    return next;
  }

  private async write(userText: string, answer: string, t: number, done: boolean): Promise<void> {
    const { services, update } = this.parts;
    const owners = services.ownership;
    const state = this.parts.state;
    if (state().currentConversationId && owners && !owners.maySave(state().currentConversationId!)) this.parts.forgetConversation();
    const current = state().currentConversationId;
    const moves = this.moves;
    const id = current ?? ids.conversation();
    if (!current) this.parts.startsOwn();
    if (!current && owners && !owners.claim(id)) {
      console.error("Failed to save conversation:", new Error("Conversation is owned by another view"));
      if (done) update({ error: MESSAGES.saveFailed });
      return;
    }
    const history = state().conversationHistory;
    const messages: Message[] = [...history, { id: ids.message("user", t), role: "user", content: userText, timestamp: t }];
    if (answer) messages.push({ id: ids.message("assistant", t + 1), role: "assistant", content: answer, timestamp: t + 1 });
    let stored: Conversation | null | undefined;
    if (current) {
      try {
        stored = await services.getConversation(current);
      } catch (e) {
        console.error("Failed to get existing conversation:", e);
      }
    }
    const fresh = ids.title(userText);
    const title = state().conversationHistory.length === 0 ? fresh : stored?.title || fresh;
    try {
      await services.saveConversation({ id, title, messages, createdAt: stored?.createdAt ?? t, updatedAt: t });
      // The next write of an exchange under way goes to the same conversation.
      if (done) update({ currentConversationId: id, conversationHistory: messages });
      else if (moves === this.moves) update({ currentConversationId: id });
    } catch (e) {
      console.error("Failed to save conversation:", e);
      if (done) update({ error: MESSAGES.saveFailed });
    }
  }
}
