// The overlay chat over the real conversation store (a migrated SQLite file): what one question
// leaves in the database, and who may write an opened conversation.
import Sqlite from "better-sqlite3";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { getConversation, saveConversation } from "../../core/data/conversations";
import { DATABASE_URL } from "../../core/data/db";
import { claimConversation, releaseConversation, takeConversation } from "../../core/data/ownership";
import { conversationOwner } from "../../../tests/unit/ownership";
import { readWholeJsonObject } from "../../core/engines/jsonAnswer";
import { defaultChatServices, OVERLAY_CHAT_OWNER } from "./defaultServices";
import { OverlayChatController } from "./OverlayChatController";
import type { OverlayChatServices } from "./services";

const provider = { id: "p1", curl: "curl http://x", responseContentPath: "a", streaming: true };
const app = {
  systemPrompt: "",
  allAiProviders: [provider],
  selectedAIProvider: { provider: "p1", variables: {} },
  screenshotConfiguration: { enabled: true, mode: "manual" as const, autoPrompt: "" },
  supportsImages: true,
};

function chatOnDatabase(over: Partial<OverlayChatServices> = {}) {
  const { sql, fake } = installSqlHost({ label: "main" });
  const services: OverlayChatServices = {
    ...defaultChatServices,
    fetchAIResponse: async function* (r) {
      yield { type: "piece", text: `answer to ${r.userMessage}` };
    },
    isHostedModeActive: () => false,
    buildContext: async (r) => ({ systemPrompt: "ctx", history: r.conversationMessages }),
    extractMemories: async () => {},
    readWholeJsonObject,
    ...over,
  };
  const chat = new OverlayChatController(services, { getState: () => app });
  chat.start();
  const read = <T,>(query: string, ...values: unknown[]): T[] => {
    const file = new Sqlite(sql.fileOf(DATABASE_URL), { readonly: true });
    try {
      return file.prepare(query).all(...values) as T[];
    } finally {
      file.close();
    }
  };
  const rows = () => read<{ id: string }>("SELECT id FROM conversations WHERE id <> 'ai_employee' ORDER BY created_at");
  const messages = (id: string) => read<{ role: string; content: string }>("SELECT role, content FROM messages WHERE conversation_id = ? ORDER BY timestamp", id).map((m) => `${m.role}: ${m.content}`);
  return { chat, rows, messages, fake };
}

const held: string[] = [];
afterEach(() => {
  for (const id of held.splice(0)) {
    releaseConversation(id, OVERLAY_CHAT_OWNER);
    releaseConversation(id, "live-call");
  }
  vi.restoreAllMocks();
});

describe("overlay chat on the conversation store", () => {
  it("one question makes one conversation row; the next question adds to it", async () => {
    const { chat, rows, messages } = chatOnDatabase();
    await chat.submit("first");
    expect(rows()).toHaveLength(1);
    const [{ id }] = rows();
    held.push(id);
    expect(conversationOwner(id)).toBe(OVERLAY_CHAT_OWNER);
    await chat.submit("second");
    expect(rows()).toEqual([{ id }]);
    expect(messages(id)).toEqual(["user: first[FROM:SELLER]", "assistant: answer to first", "user: second[FROM:SELLER]", "assistant: answer to second"]);
  });

  it("the program's end waits for an exchange whose answer shows whole before its stream has ended, until it is stored", async () => {
    let endStream!: () => void;
    const streamEnds = new Promise<void>((r) => (endStream = r));
    const { chat, rows, messages, fake } = chatOnDatabase({
      fetchAIResponse: async function* (r) {
        yield { type: "piece", text: `answer to ${r.userMessage}` };
        await streamEnds;
      },
    });
    const asked = chat.submit("last words");
    await vi.waitFor(() => expect(chat.getState().response).toBe("answer to last words"));
    let ended = false;
    const end = fake.finishPageWork().then(() => (ended = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(ended).toBe(false);
    endStream();
    await end;
    // Stored by the time the end's wait is over, not merely asked for.
    const [{ id }] = rows();
    held.push(id);
    expect(messages(id)).toEqual(["user: last words[FROM:SELLER]", "assistant: answer to last words"]);
    await asked;
  });

  it("a question sent while the previous exchange is still being saved joins the same conversation", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let saves = 0;
    const { chat, rows, messages } = chatOnDatabase({
      saveConversation: async (c) => {
        if (saves++ === 0) await gate;
        return saveConversation(c);
      },
    });
    const first = chat.submit("first");
    await vi.waitFor(() => expect(saves).toBe(1));
    const second = chat.submit("second");
    release();
    await Promise.all([first, second]);
    expect(rows()).toHaveLength(1);
    held.push(rows()[0].id);
    expect(messages(rows()[0].id)).toEqual(["user: first[FROM:SELLER]", "assistant: answer to first", "user: second[FROM:SELLER]", "assistant: answer to second"]);
  });

  it("a conversation opened from the dashboard is the chat's unless the live call holds it, and is let go when the live call takes it", async () => {
    const { chat, rows, messages } = chatOnDatabase();
    await saveConversation({ id: "sysaudio_conv_1_abc", title: "Call", messages: [{ id: "m1", role: "user", content: "hello", timestamp: 1 }], createdAt: 1, updatedAt: 1 });
    held.push("sysaudio_conv_1_abc");
    expect(claimConversation("sysaudio_conv_1_abc", "live-call")).toBe(true);
    await chat.openSelected(JSON.stringify({ id: "sysaudio_conv_1_abc", timestamp: 5 }));
    expect(conversationOwner("sysaudio_conv_1_abc")).toBe("live-call");
    expect(chat.getState().currentConversationId).toBeNull();
    releaseConversation("sysaudio_conv_1_abc", "live-call");

    await chat.openSelected(JSON.stringify({ id: "sysaudio_conv_1_abc", timestamp: 6 }));
    expect(conversationOwner("sysaudio_conv_1_abc")).toBe(OVERLAY_CHAT_OWNER);
    await chat.submit("q");
    expect(messages("sysaudio_conv_1_abc")).toEqual(["user: hello", "user: q[FROM:SELLER]", "assistant: answer to q"]);

    // The live call takes it back: the chat lets go, and its next question starts a conversation of its own.
    takeConversation("sysaudio_conv_1_abc", "live-call");
    expect(chat.getState()).toMatchObject({ currentConversationId: null, conversationHistory: [] });
    await chat.submit("later");
    expect(messages("sysaudio_conv_1_abc")).toHaveLength(3);
    const own = rows().find((r) => r.id !== "sysaudio_conv_1_abc")!;
    held.push(own.id);
    expect(messages(own.id)).toEqual(["user: later[FROM:SELLER]", "assistant: answer to later"]);
    expect((await getConversation(own.id))?.title).toBe("later");
  });
});
