// Every chat stores its question as it goes out and its answer as it grows, at most a second
// behind: an end that gives the page no time (its process killed with the program's) finds both.
// The program's own end writes the answer so far at once, without waiting for the stream.
import { afterEach, describe, expect, it, vi } from "vitest";
import { chatRig, type GatedAnswer } from "../../../tests/unit/chatRig";
import { liveCallTests, roles } from "../../../tests/unit/liveCallRig";
import { appState as overlayApp } from "../../../tests/unit/overlayChatRig";
import { readWholeJsonObject } from "./jsonAnswer";
import { ConversationChatController } from "../../dashboard/chat/ConversationChatController";
import type { DashboardChatServices } from "../../dashboard/chat/services";
import { OverlayChatController } from "../../overlay/chat/OverlayChatController";
import type { OverlayChatServices } from "../../overlay/chat/services";
import type { Conversation } from "../data/conversations";
import { KEEP_EVERY_MS } from "../state/growingAnswer";

interface Road {
  /** What the store holds of the exchange: [role, content] pairs. */
  stored(): string[][] | undefined;
  /** The answer being streamed, once its question went out. */
  answer: GatedAnswer;
  finishPageWork(): Promise<unknown>;
}

const QUESTION = "What about the price";
const latest = (saved: Conversation[]) => saved.at(-1)?.messages.map((m) => [m.role, m.content]);

type Host = ReturnType<typeof liveCallTests>;
const roads: [string, (host: Host) => Promise<Road & { question: string }>][] = [
  [
    "the overlay chat",
    async (host) => {
      const rig = chatRig({}, { readWholeJsonObject });
      const chat = new OverlayChatController(rig.services as OverlayChatServices, { getState: () => overlayApp() });
      chat.start();
      void chat.submit(QUESTION);
      await vi.waitFor(() => expect(rig.gated).toHaveLength(1));
      return { question: `${QUESTION}[FROM:SELLER]`, stored: () => latest(rig.saved), answer: rig.gated[0], finishPageWork: () => host.fake.finishPageWork() };
    },
  ],
  [
    "the dashboard chat",
    async (host) => {
      const rig = chatRig({ responseSettings: { autoScroll: false } }, { transcribe: async () => ({ ok: true as const, text: "" }), claimConversation: () => true, releaseConversation: () => {} });
      let record: Conversation | undefined;
      const app = { ...overlayApp(), allSttProviders: [], selectedSttProvider: { provider: "", variables: {} }, selectedAudioDevices: { input: { id: "", name: "" }, output: { id: "", name: "" } } };
      const chat = new ConversationChatController("ai_employee", { get: () => record, set: (r) => (record = r) }, rig.services as DashboardChatServices, { getState: () => app });
      chat.start();
      void chat.submit(QUESTION);
      await vi.waitFor(() => expect(rig.gated).toHaveLength(1));
      return { question: QUESTION, stored: () => latest(rig.saved), answer: rig.gated[0], finishPageWork: () => host.fake.finishPageWork() };
    },
  ],
  [
    "the live call",
    async (host) => {
      const h = host.harness();
      await h.started();
      await h.utterance(QUESTION);
      return { question: QUESTION, stored: () => (h.saved.length ? roles(h.saved.at(-1)!) : undefined), answer: h.gated[0], finishPageWork: () => host.fake.finishPageWork() };
    },
  ],
];

describe.each(roads)("%s keeps an answer while it streams", (_name, begin) => {
  // A host of the bar's page for every road: the dashboard chat needs nothing of it but its end.
  const host = liveCallTests();
  afterEach(() => vi.useRealTimers());

  it("stores the question as it goes out, and the answer so far within a second of each piece", async () => {
    const road = await begin(host);
    await vi.waitFor(() => expect(road.stored()).toEqual([["user", road.question]]));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    road.answer.piece("Lead with ");
    await vi.advanceTimersByTimeAsync(KEEP_EVERY_MS);
    expect(road.stored()).toEqual([["user", road.question], ["assistant", "Lead with "]]);
    road.answer.piece("the value");
    await vi.advanceTimersByTimeAsync(KEEP_EVERY_MS);
    expect(road.stored()).toEqual([["user", road.question], ["assistant", "Lead with the value"]]);
  });

  it("at the program's end writes the answer so far at once, while its stream is still open", async () => {
    const road = await begin(host);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    road.answer.piece("Lead with ");
    await vi.advanceTimersByTimeAsync(0);
    void road.finishPageWork();
    await vi.advanceTimersByTimeAsync(0);
    expect(road.stored()).toEqual([["user", road.question], ["assistant", "Lead with "]]);
  });
});
