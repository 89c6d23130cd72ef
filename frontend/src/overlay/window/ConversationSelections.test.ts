import { describe, expect, it, vi } from "vitest";
import { afterQueuedMicrotasks } from "../../../tests/unit/helpers";
import { CONVERSATION_SELECTED_KEY } from "../../core/settings/keys";
import { MemoryStorageGroup } from "../../core/settings/storage";
import { ConversationSelections } from "./ConversationSelections";

const selection = (id: string, timestamp: number) => JSON.stringify({ id, timestamp });

function barPage(runStartedAt: number | undefined, before?: string) {
  const group = new MemoryStorageGroup(false);
  const dashboard = group.window();
  if (before) dashboard.setItem(CONVERSATION_SELECTED_KEY, before);
  const session = new Map<string, string>();
  const selections = new ConversationSelections({
    storage: group.window(),
    taken: { getItem: (k) => session.get(k) ?? null, setItem: (k, v) => void session.set(k, v) },
    runStartedAt: () => runStartedAt,
  });
  const heard: string[] = [];
  const view = (name: string) => selections.subscribe(name, (v) => heard.push(`${name} ${JSON.parse(v).id}`));
  return { dashboard, view, heard };
}

describe("the bar's conversation selections", () => {
  it("hand each selection to each view once, also to a view made anew", async () => {
    const page = barPage(100, selection("a", 150));
    const offChat = page.view("chat");
    page.view("call");
    await afterQueuedMicrotasks();
    expect(page.heard).toEqual(["chat a", "call a"]);
    // The chat's controller is made again (its view was remounted): it has had "a" already.
    offChat();
    page.view("chat");
    await afterQueuedMicrotasks();
    page.dashboard.setItem(CONVERSATION_SELECTED_KEY, selection("b", 200));
    await vi.waitFor(() => expect(page.heard).toHaveLength(4));
    expect(page.heard.slice(0, 2)).toEqual(["chat a", "call a"]);
    expect(page.heard.slice(2).sort()).toEqual(["call b", "chat b"]);
  });

  it.each([
    ["the run's start is unknown", undefined, selection("a", 150)],
    ["the value names no time", 100, JSON.stringify({ id: "a" })],
    ["the value is not JSON", 100, "{"],
  ])("take nothing written before the page listened when %s", async (_name, runStartedAt, before) => {
    const page = barPage(runStartedAt, before);
    page.view("chat");
    await afterQueuedMicrotasks();
    expect(page.heard).toEqual([]);
  });
});
