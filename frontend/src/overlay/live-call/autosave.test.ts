// The call's autosave on the real conversation store (a migrated SQLite file) and the real
// ownership rule, with the debounce on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { getConversation } from "../../core/data/conversations";
import { Store } from "../../core/state/store";
import { claimConversation, releaseConversation } from "../../core/data/ownership";
import { conversationOwner } from "../../../tests/unit/ownership";
import { OVERLAY_CHAT_OWNER } from "../chat/defaultServices";
import { AUTOSAVE_DEBOUNCE_MS, CallAutosave } from "./autosave";
import { defaultLiveCallServices, LIVE_CALL_OWNER } from "./defaultServices";
import type { Conversation } from "./services";

const A = "sysaudio_conv_1000_aaaaaaaaa";
const B = "sysaudio_conv_2000_bbbbbbbbb";
const EMPTY = "sysaudio_conv_3000_ccccccccc";
const label = (id: string) => ({ [A]: "A", [B]: "B", [EMPTY]: "new" })[id] ?? id;

function conversation(id: string, words: number): Conversation {
  const messages = Array.from({ length: words }, (_, i) => ({ id: `msg_${1000 + i}_user_${label(id)}`, role: "user" as const, content: `words ${i}`, timestamp: 1000 + i }));
  return { id, title: "Call", messages, createdAt: 1000, updatedAt: words ? 1000 + words : 0 };
}

/** The call's controller as far as the autosave sees it: a store whose timers a stop drops. */
class Owner extends Store<object> {
  constructor() {
    super({});
  }
  readonly timer = (ms: number, fn: () => void) => this.later(ms, fn);
}

/** The autosave as the call drives it: each change of the conversation asks for a save. */
function callSaves() {
  const owner = new Owner();
  let current = conversation(EMPTY, 0);
  const events: string[] = [];
  let gate: Promise<void> = Promise.resolve();
  let running = 0;
  let mostAtOnce = 0;
  const save = new CallAutosave(
    {
      current: () => current,
      claim: defaultLiveCallServices.claimConversation,
      store: async (c) => {
        events.push(`store ${label(c.id)} ${c.messages.length}`);
        mostAtOnce = Math.max(mostAtOnce, ++running);
        try {
          await gate;
          await defaultLiveCallServices.saveConversation(c);
        } finally {
          running--;
        }
      },
      hold: (id) => events.push(`hold ${label(id)}`),
      release: (id) => {
        events.push(`release ${label(id)}`);
        defaultLiveCallServices.releaseConversation(id);
      },
      refused: () => events.push("refused"),
      settled: () => events.push("settled"),
    },
    owner.timer,
  );
  return {
    owner,
    save,
    events,
    mostAtOnce: () => mostAtOnce,
    change(c: Conversation) {
      current = c;
      save.schedule();
    },
    switchTo(c: Conversation) {
      const old = current;
      current = c;
      save.leave(old);
      save.schedule();
    },
    holdStores(): () => void {
      let open!: () => void;
      gate = new Promise((r) => (open = r));
      return open;
    },
    failNextStore() {
      gate = Promise.reject(new Error("disk full"));
      gate.catch(() => {});
      return () => (gate = Promise.resolve());
    },
  };
}

type Saves = ReturnType<typeof callSaves>;
const wait = (ms = AUTOSAVE_DEBOUNCE_MS) => vi.advanceTimersByTimeAsync(ms);

async function storedWords(id: string): Promise<number | undefined> {
  return (await getConversation(id))?.messages.length;
}

beforeEach(() => {
  installSqlHost({ label: "main" });
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  for (const id of [A, B, EMPTY]) {
    releaseConversation(id, LIVE_CALL_OWNER);
    releaseConversation(id, OVERLAY_CHAT_OWNER);
  }
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the call's autosave", () => {
  it.each<[string, (s: Saves) => Promise<void>, string[], Record<string, number | undefined>]>([
    [
      "saves once, a debounce after the last of quick changes",
      async (s) => {
        s.change(conversation(A, 1));
        await wait(AUTOSAVE_DEBOUNCE_MS - 1);
        s.change(conversation(A, 2));
        await wait(AUTOSAVE_DEBOUNCE_MS - 1);
        expect(s.events).toEqual([]);
        await wait(1);
      },
      ["hold A", "store A 2", "settled"],
      { [A]: 2 },
    ],
    [
      "a save due when the call switches conversation is made at once, then the old one is let go",
      async (s) => {
        s.change(conversation(A, 1));
        s.switchTo(conversation(B, 1));
        await wait(0);
        expect(conversationOwner(A)).toBeUndefined();
        await wait();
      },
      // The new conversation is saved behind the old one and again when its own debounce ends.
      ["store A 1", "release A", "hold B", "store B 1", "settled", "hold B", "store B 1", "settled"],
      { [A]: 1, [B]: 1 },
    ],
    [
      "with no save due, a switch lets the old conversation go at once",
      async (s) => {
        s.change(conversation(A, 1));
        await wait();
        s.switchTo(conversation(EMPTY, 0));
        await wait();
      },
      ["hold A", "store A 1", "settled", "release A"],
      { [A]: 1, [EMPTY]: undefined },
    ],
    [
      "a save asked while one runs waits for it, then stores the latest state",
      async (s) => {
        const open = s.holdStores();
        s.change(conversation(A, 1));
        const first = s.save.flush();
        await wait(0);
        s.change(conversation(A, 2));
        let flushed = false;
        const second = s.save.flush().then(() => (flushed = true));
        await wait(0);
        expect(s.events).toEqual(["hold A", "store A 1"]);
        // The program's end waits on this: it settles only once the latest state is stored.
        expect(flushed).toBe(false);
        open();
        await second;
        expect(await storedWords(A)).toBe(2);
        await first;
        expect(s.mostAtOnce()).toBe(1);
      },
      ["hold A", "store A 1", "hold A", "store A 2", "settled"],
      { [A]: 2 },
    ],
    [
      "a save that fails is logged, and the next one still runs alone",
      async (s) => {
        const recover = s.failNextStore();
        s.change(conversation(A, 1));
        await wait();
        recover();
        s.change(conversation(A, 2));
        await wait();
        expect(s.mostAtOnce()).toBe(1);
      },
      ["hold A", "store A 1", "settled", "hold A", "store A 2", "settled"],
      { [A]: 2 },
    ],
    [
      "a conversation just read from the store is not written back",
      async (s) => {
        const read = conversation(A, 2);
        s.save.markStored(read);
        s.change(read);
        await wait();
      },
      ["settled"],
      { [A]: undefined },
    ],
    [
      "a conversation another view writes is refused, and the refusal is told",
      async (s) => {
        claimConversation(A, OVERLAY_CHAT_OWNER);
        s.change(conversation(A, 1));
        await wait();
      },
      ["refused", "settled"],
      { [A]: undefined },
    ],
    [
      "a due save is dropped when the page goes away",
      async (s) => {
        s.change(conversation(A, 1));
        s.save.cancel();
        await wait();
      },
      [],
      { [A]: undefined },
    ],
  ])("%s", async (_name, steps, events, stored) => {
    const s = callSaves();
    await steps(s);
    expect(s.events).toEqual(events);
    for (const [id, words] of Object.entries(stored)) expect(await storedWords(id)).toBe(words);
  });

  it("is busy while a save is due or running", async () => {
    const s = callSaves();
    const open = s.holdStores();
    expect(s.save.busy).toBe(false);
    s.change(conversation(A, 1));
    expect(s.save.busy).toBe(true);
    await wait();
    expect(s.save.busy).toBe(true);
    open();
    await wait(0);
    expect(s.save.busy).toBe(false);
  });

  it("is idle once its owner stops and the due save is dropped, and a later change saves again", async () => {
    const s = callSaves();
    s.change(conversation(A, 1));
    s.owner.stop();
    s.save.cancel();
    expect(s.save.busy).toBe(false);
    await wait();
    expect(s.events).toEqual([]);
    s.change(conversation(A, 2));
    await wait();
    expect(s.events).toEqual(["hold A", "store A 2", "settled"]);
  });
});
