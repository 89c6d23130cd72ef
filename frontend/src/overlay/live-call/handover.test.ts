// The overlay page's two writers of a conversation, the chat and the live call, on the real
// conversation store (a migrated SQLite file) and the real ownership rule: a conversation attached
// from the dashboard and continued by a call is stored with every message of both.
import Sqlite from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { afterQueuedMicrotasks } from "../../../tests/unit/helpers";
import { installSqlHost } from "../../../tests/unit/sql";
import { saveConversation } from "../../core/data/conversations";
import { DATABASE_URL } from "../../core/data/db";
import { releaseConversation } from "../../core/data/ownership";
import { conversationOwner } from "../../../tests/unit/ownership";
import type { FakeHost } from "../../core/host/fake";
import { CONVERSATION_SELECTED_KEY } from "../../core/settings/keys";
import { MemoryStorageGroup } from "../../core/settings/storage";
import { defaultChatServices, OVERLAY_CHAT_OWNER } from "../chat/defaultServices";
import { OverlayChatController } from "../chat/OverlayChatController";
import { ConversationSelections } from "../window/ConversationSelections";
import { defaultLiveCallServices, LIVE_CALL_OWNER } from "./defaultServices";
import { LiveCallController, MESSAGES } from "./LiveCallController";
import type { LiveCallAppState } from "./services";

const WAV = "UklGRiQAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQAAAAA=";
const provider = { id: "p1", curl: "curl http://x", responseContentPath: "a", streaming: true };
const stt = { id: "s1", curl: "curl http://stt", responseContentPath: "text", streaming: false };
const ATTACHED = "conv_1000_attached0";

const callApp: LiveCallAppState = {
  selectedSttProvider: { provider: "s1", variables: {} },
  allSttProviders: [stt],
  selectedAIProvider: { provider: "p1", variables: {} },
  allAiProviders: [provider],
  selectedAudioDevices: { input: { id: "", name: "" }, output: { id: "default", name: "Default" } },
};
const chatApp = {
  systemPrompt: "",
  allAiProviders: [provider],
  selectedAIProvider: { provider: "p1", variables: {} },
  screenshotConfiguration: { enabled: true, mode: "manual" as const, autoPrompt: "" },
  supportsImages: true,
};

let fake: FakeHost;
// Ownership is module-wide: a page left running would hear the next test's conversations.
const pages: { stop(): void }[] = [];
let sqlFile: string;
let clock = 2_000;
const engines = {
  isHostedModeActive: () => false,
  buildContext: async (r: { conversationMessages: { role: string; content: string }[] }) => ({ systemPrompt: "ctx", history: r.conversationMessages }),
  extractMemories: async () => {},
};

/** The dashboard's window and the bar's, over one storage; the bar's page starts with `overlayPage`. */
function windows() {
  const group = new MemoryStorageGroup(false);
  const dashboard = group.window();
  const overlay = group.window();
  // The bar window's own memory, which outlives a reload of its page.
  const session = new Map<string, string>();
  const attach = (id: string) => dashboard.setItem(CONVERSATION_SELECTED_KEY, JSON.stringify({ id, timestamp: clock }));
  return { dashboard, overlay, session, attach };
}

function overlayPage(win = windows(), runStartedAt = 1_500) {
  const { overlay, session } = win;
  let heard = "";
  const selections = new ConversationSelections({
    storage: overlay,
    taken: { getItem: (k) => session.get(k) ?? null, setItem: (k, v) => void session.set(k, v) },
    runStartedAt: () => runStartedAt,
  });
  const chat = new OverlayChatController(
    {
      ...defaultChatServices,
      ...engines,
      fetchAIResponse: async function* (r) {
        yield { type: "piece", text: `chat answer to ${r.userMessage}` };
      },
    },
    { getState: () => chatApp },
  );
  const call = new LiveCallController(
    {
      ...defaultLiveCallServices,
      ...engines,
      transcribeAudio: async () => ({ ok: true, text: heard }),
      fetchAIResponse: async function* (r) {
        yield { type: "piece", text: JSON.stringify({ response: `call answer to ${r.userMessage}` }) };
      },
    },
    { getState: () => callApp },
    { storage: overlay, now: () => clock, selections },
  );
  chat.start();
  call.start();
  // The chat's page hook subscribes it as the call subscribes itself.
  const handed: string[] = [];
  const offChat = selections.subscribe("overlay-chat", (value) => {
    handed.push(value);
    void chat.openSelected(value);
  });
  pages.push(chat, call, { stop: offChat });
  const utterance = async (text: string) => {
    heard = text;
    clock += 10;
    fake.emit("speech-detected", WAV);
    await vi.waitFor(() => {
      expect(call.getState().conversation.messages.at(-1)?.content).toBe(`call answer to ${text}`);
      expect(call.getState()).toMatchObject({ isProcessing: false, isAIProcessing: false });
    });
  };
  /** Selects `id` in the dashboard and waits until both views of the bar have it open. */
  const attach = async (id: string) => {
    win.attach(id);
    await opened(id);
  };
  const opened = (id: string) =>
    vi.waitFor(() => {
      expect(chat.getState().currentConversationId).toBe(id);
      expect(call.getState().conversation.id).toBe(id);
    });
  /** Whatever selection the page handed out as it started: it hands the latest in a microtask it queues when a view subscribes. */
  const startHanded = async () => {
    await afterQueuedMicrotasks();
    return handed;
  };
  return { chat, call, attach, opened, utterance, startHanded };
}

function stored(id: string): string[] {
  const db = new Sqlite(sqlFile, { readonly: true });
  try {
    return (db.prepare("SELECT role, content FROM messages WHERE conversation_id = ? ORDER BY timestamp").all(id) as { role: string; content: string }[]).map(
      (m) => `${m.role}: ${m.content}`,
    );
  } finally {
    db.close();
  }
}

beforeEach(async () => {
  const host = installSqlHost({ label: "main" });
  fake = host.fake;
  sqlFile = host.sql.fileOf(DATABASE_URL);
  clock = 2_000;
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(clock);
  await saveConversation({
    id: ATTACHED,
    title: "Earlier chat",
    messages: [
      { id: "msg_1000_user", role: "user", content: "old question", timestamp: 1000 },
      { id: "msg_1001_assistant", role: "assistant", content: "old answer", timestamp: 1001 },
    ],
    createdAt: 1000,
    updatedAt: 1001,
  });
});

afterEach(() => {
  for (const p of pages.splice(0)) p.stop();
  releaseConversation(ATTACHED, OVERLAY_CHAT_OWNER);
  releaseConversation(ATTACHED, LIVE_CALL_OWNER);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a conversation attached from the dashboard and continued by a call", () => {
  it("is taken by the call, stored with the call's words, and shown by the chat again when the call ends", async () => {
    const errors = vi.spyOn(console, "error");
    const page = overlayPage();
    await page.attach(ATTACHED);
    expect(conversationOwner(ATTACHED)).toBe(OVERLAY_CHAT_OWNER);
    expect(page.call.getState().conversation.id).toBe(ATTACHED);

    await page.call.startCapture();
    expect(conversationOwner(ATTACHED)).toBe(LIVE_CALL_OWNER);
    expect(page.chat.getState().currentConversationId).toBeNull();

    await page.utterance("Your price is too high");
    await page.call.stopCapture();
    await vi.waitFor(() => expect(page.chat.getState().currentConversationId).toBe(ATTACHED));

    const afterCall = ["user: old question", "assistant: old answer", "user: Your price is too high", "assistant: call answer to Your price is too high"];
    expect(stored(ATTACHED)).toEqual(afterCall);
    expect(errors).not.toHaveBeenCalledWith("Failed to save system audio conversation:", expect.anything());
    expect(page.call.getState().error).toBe("");
    expect(conversationOwner(ATTACHED)).toBe(OVERLAY_CHAT_OWNER);
    expect(page.chat.getState().currentConversationId).toBe(ATTACHED);
    expect(page.chat.getState().conversationHistory.map((m) => `${m.role}: ${m.content}`)).toEqual(afterCall);
  });

  it("keeps what the chat added between two calls", async () => {
    const page = overlayPage();
    await page.attach(ATTACHED);
    await page.call.startCapture();
    await page.utterance("first call");
    await page.call.stopCapture();
    await vi.waitFor(() => expect(page.chat.getState().currentConversationId).toBe(ATTACHED));

    clock += 100;
    vi.setSystemTime(clock);
    await page.chat.submit("between calls");

    clock += 100;
    await page.call.startCapture();
    await page.utterance("second call");
    await page.call.stopCapture();
    await vi.waitFor(() => expect(page.chat.getState().currentConversationId).toBe(ATTACHED));

    expect(stored(ATTACHED)).toEqual([
      "user: old question",
      "assistant: old answer",
      "user: first call",
      "assistant: call answer to first call",
      "user: between calls[FROM:SELLER]",
      "assistant: chat answer to between calls",
      "user: second call",
      "assistant: call answer to second call",
    ]);
  });

  it("a chat that went on to a conversation of its own during the call does not take the old one back", async () => {
    const page = overlayPage();
    await page.attach(ATTACHED);
    expect(conversationOwner(ATTACHED)).toBe(OVERLAY_CHAT_OWNER);
    await page.call.startCapture();
    page.chat.startNewConversation();
    await page.utterance("during the call");
    await page.call.stopCapture();
    await vi.waitFor(() => expect(conversationOwner(ATTACHED)).toBeUndefined());
    expect(page.chat.getState().currentConversationId).toBeNull();
    expect(conversationOwner(ATTACHED)).toBeUndefined();
    expect(stored(ATTACHED)).toHaveLength(4);
  });

  it("a save refused because another view writes the conversation is shown, not only logged", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const page = overlayPage();
    await page.call.startCapture();
    const id = page.call.getState().conversation.id;
    // Something else of the page holds the call's conversation by the time it is saved.
    releaseConversation(id, LIVE_CALL_OWNER);
    expect(defaultChatServices.ownership?.claim(id)).toBe(true);
    await page.utterance("lost words?");
    await page.call.flushSave();
    expect(page.call.getState().error).toBe(MESSAGES.saveRefused);
    releaseConversation(id, OVERLAY_CHAT_OWNER);
    await page.call.stopCapture();
  });
});

describe("a conversation opened from the dashboard before the bar's page listened", () => {
  it("is taken as the page starts, and the next question is stored in it", async () => {
    const win = windows();
    win.attach(ATTACHED);
    const page = overlayPage(win);
    await page.opened(ATTACHED);

    clock += 100;
    vi.setSystemTime(clock);
    await page.chat.submit("what next?");
    expect(stored(ATTACHED)).toEqual(["user: old question", "assistant: old answer", "user: what next?[FROM:SELLER]", "assistant: chat answer to what next?"]);
  });

  it.each([
    ["one an earlier run left", async (win: ReturnType<typeof windows>) => overlayPage(win, clock + 1)],
    [
      "one this window took before its page reloaded",
      async (win: ReturnType<typeof windows>) => {
        const first = overlayPage(win);
        await first.opened(ATTACHED);
        for (const p of pages.splice(0)) p.stop();
        return overlayPage(win);
      },
    ],
  ])("is not opened again: %s", async (_name, start) => {
    const win = windows();
    win.attach(ATTACHED);
    const page = await start(win);
    expect(await page.startHanded()).toEqual([]);
    expect(page.chat.getState().currentConversationId).toBeNull();
    expect(page.call.getState().conversation.id).toBe("");
  });
});
