// The call's utterance is stored at once and its reply as it grows: an end that leaves the page no
// time still finds them. A reply that is not kept is taken out of the store again.
import { makeMessageId } from "../../core/data/ids";
import { GrowingAnswer, type Later } from "../../core/state/growingAnswer";
import { storedAnswer } from "./analysis";
import type { Conversation, Message } from "./services";

export interface GrowingReplyParts {
  /** Saves the call now, with `withReply` of its conversation. */
  saveNow(): Promise<void>;
  /** A time after every message of the call. */
  stamp(): number;
  later: Later;
}

export class GrowingReplies {
  private current: { reply: GrowingAnswer; message: Message | null } | null = null;

  constructor(private readonly parts: GrowingReplyParts) {}

  /** A reply begins: the call is stored at once, then with the reply as it grows. */
  begin(): { grow(text: string): void; end(kept: boolean): void } {
    void this.current?.reply.end();
    const growing: { reply: GrowingAnswer; message: Message | null } = {
      message: null,
      reply: new GrowingAnswer((answer) => {
        if (this.current !== growing) return Promise.resolve();
        if (answer) {
          const { id, timestamp } = growing.message ?? { id: makeMessageId("assistant", this.parts.stamp()), timestamp: this.parts.stamp() };
          growing.message = { id, role: "assistant", content: storedAnswer(answer) || answer, timestamp };
        }
        return this.parts.saveNow();
      }, this.parts.later),
    };
    this.current = growing;
    void growing.reply.start();
    return {
      grow: (text) => growing.reply.grow(text),
      // Saves are made one after the other from the state at their time: nothing here waits for them.
      end: (kept) => {
        void growing.reply.end();
        if (this.current !== growing) return;
        this.current = null;
        if (!kept && growing.message) void this.parts.saveNow();
      },
    };
  }

  /** The program ends: the reply so far is written now. */
  keepNow(): Promise<void> {
    return this.current?.reply.keepNow() ?? Promise.resolve();
  }

  /** The conversation as stored: with the reply so far after its messages. */
  withReply(c: Conversation): Conversation {
    const message = this.current?.message;
    return message && c.id ? { ...c, messages: [...c.messages, message] } : c;
  }
}
