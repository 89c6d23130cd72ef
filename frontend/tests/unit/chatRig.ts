import { vi } from "vitest";
import type { ContextInput } from "../../src/core/context/buildContext";
import type { Conversation } from "../../src/core/data/conversations";
import type { ChatItem, ChatRequest } from "../../src/core/engines/chat";
import type { ChatServices } from "../../src/core/engines/exchange";
import { DEFAULT_RESPONSE_SETTINGS, type ResponseSettings } from "../../src/core/settings/readers";

/** An answer whose items the test releases one at a time. */
export interface GatedAnswer {
  piece(text: string): void;
  fail(message: string): void;
  end(): void;
}

/** How the next answers go: these items at once, or what the producer yields for the request. */
export type Answer = ChatItem[] | ((request: ChatRequest) => AsyncIterable<ChatItem>);

export interface ChatRigOptions {
  hosted?: boolean;
  responseSettings?: Partial<ResponseSettings>;
  /** Replaces the context builder, which otherwise wraps the base prompt as `ctx(...)`. */
  build?: (input: ContextInput) => ReturnType<ChatServices["buildContext"]>;
  stored?: Conversation[];
}

function gatedAnswer(): GatedAnswer & { run(): AsyncGenerator<ChatItem> } {
  const queue: (ChatItem | null)[] = [];
  let wake: (() => void) | undefined;
  const push = (item: ChatItem | null) => {
    queue.push(item);
    wake?.();
  };
  return {
    async *run() {
      for (;;) {
        while (!queue.length) await new Promise<void>((r) => (wake = r));
        const item = queue.shift()!;
        if (item === null) return;
        yield item;
      }
    },
    piece: (text) => push({ type: "piece", text }),
    fail: (message) => push({ type: "failure", message }),
    end: () => push(null),
  };
}

/**
 * Scripted chat services for the controllers' tests. Until `answer` is set, every request gets a
 * gated answer (in `gated`); the store is a map that hands out and keeps copies.
 */
export function chatRig<Extra extends object = object>(options: ChatRigOptions = {}, extra?: Extra) {
  const requests: ChatRequest[] = [];
  const built: ContextInput[] = [];
  const gated: GatedAnswer[] = [];
  const saved: Conversation[] = [];
  const store = new Map<string, Conversation>((options.stored ?? []).map((c) => [c.id, structuredClone(c)]));
  const waiting: { count: number; resolve: (r: ChatRequest) => void }[] = [];
  let answer: Answer | undefined;

  const base: ChatServices = {
    fetchAIResponse: (request) => {
      requests.push(request);
      for (const w of waiting.filter((w) => w.count <= requests.length)) w.resolve(requests[w.count - 1]);
      if (Array.isArray(answer)) {
        const items = answer;
        return (async function* () {
          yield* items;
        })();
      }
      if (answer) return answer(request);
      const g = gatedAnswer();
      gated.push(g);
      return g.run();
    },
    isHostedModeActive: () => options.hosted ?? false,
    responseSettings: () => ({ ...DEFAULT_RESPONSE_SETTINGS, ...options.responseSettings }),
    buildContext: async (input) => {
      built.push(input);
      return options.build ? options.build(input) : { systemPrompt: `ctx(${input.baseSystemPrompt})`, history: input.conversationMessages };
    },
    extractMemories: vi.fn(async () => {}),
    getConversation: async (id) => structuredClone(store.get(id)) ?? null,
    saveConversation: async (c) => {
      saved.push(structuredClone(c));
      store.set(c.id, structuredClone(c));
    },
  };
  const services = Object.assign(base, extra) as ChatServices & Extra;

  return {
    services,
    requests,
    built,
    gated,
    saved,
    store,
    /** Sets how the next answers go. */
    answer: (next: Answer) => void (answer = next),
    /** The request numbered `count` (from 1), once it has gone out. */
    requested: (count: number) =>
      count <= requests.length ? Promise.resolve(requests[count - 1]) : new Promise<ChatRequest>((resolve) => waiting.push({ count, resolve })),
  };
}

export type ChatRig = ReturnType<typeof chatRig>;
