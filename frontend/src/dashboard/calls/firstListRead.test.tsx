import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { listConversationSummaries, saveConversation } from "../../core/data/conversations";
import { CHAT_HISTORY_KEY, CHAT_HISTORY_MIGRATED_KEY } from "../../core/settings/keys";
import { CallsPage } from "./CallsPage";
import { ConversationListController } from "./ConversationListController";
import { FIRST_PAGE, legacyHistoryPending, startFirstListRead, takeFirstListRead } from "./firstListRead";

/** Counts the list reads (selects of the conversations table) the SQL plugin runs. */
function countingHost() {
  const reads: string[] = [];
  installSqlHost({ onStatement: (s) => void (s.command === "select" && /FROM conversations/.test(s.query) && reads.push(s.query)) });
  return reads;
}

const seed = async (n: number) => {
  for (let i = 0; i < n; i++) await saveConversation({ id: `c${i}`, title: `C${i}`, messages: [], createdAt: i + 1, updatedAt: i + 1 });
};
const callIds = (list: ConversationListController) => list.getState().conversations.map((c) => c.id).filter((id) => id !== "ai_employee");

afterEach(() => {
  takeFirstListRead();
});

describe("the call list's early first read", () => {
  it("is under way before any list exists, and a list made once it answered starts with its rows and reads nothing more", async () => {
    const reads = countingHost();
    await seed(2);
    startFirstListRead();
    await vi.waitFor(() => expect(reads).toHaveLength(1));
    const early = takeFirstListRead();
    await early?.promise;

    const list = new ConversationListController(undefined, early);
    // The first render already has the rows, not a loading state.
    expect(list.getState().isLoading).toBe(false);
    expect(callIds(list)).toEqual(["c1", "c0"]);
    await list.load();
    expect(reads).toHaveLength(1);
    expect(callIds(list)).toEqual(["c1", "c0"]);
  });

  it("a full first page shows at once and the rest of the list still follows", async () => {
    const reads = countingHost();
    await seed(FIRST_PAGE + 10);
    startFirstListRead();
    const early = takeFirstListRead();
    await early?.promise;
    const list = new ConversationListController(undefined, early);
    expect(list.getState().conversations).toHaveLength(FIRST_PAGE);
    expect(list.getState().isLoading).toBe(true);
    await list.load();
    expect(reads).toHaveLength(2);
    expect(callIds(list)).toHaveLength(FIRST_PAGE + 10);
    expect(list.getState().isLoading).toBe(false);
  });

  it("a list made while the read is under way waits for it instead of reading again", async () => {
    const reads = countingHost();
    await seed(3);
    startFirstListRead();
    const list = new ConversationListController(undefined, takeFirstListRead());
    expect(list.getState().isLoading).toBe(true);
    await list.load();
    expect(reads).toHaveLength(1);
    expect(callIds(list)).toEqual(["c2", "c1", "c0"]);
  });

  it("a failed early read is read again by the list, so nothing is lost", async () => {
    let fail = true;
    installSqlHost({
      onStatement: (s) => {
        if (fail && s.command === "select" && /FROM conversations/.test(s.query)) throw new Error("database is locked");
      },
    });
    await seed(1);
    vi.spyOn(console, "error").mockImplementation(() => {});
    startFirstListRead();
    const early = takeFirstListRead();
    await expect(early?.promise).rejects.toThrow("database is locked");
    fail = false;
    const list = new ConversationListController(undefined, early);
    await list.load();
    expect(callIds(list)).toEqual(["c0"]);
    expect(list.getState().isLoading).toBe(false);
  });

  it("is taken once: a later list reads for itself", async () => {
    const reads = countingHost();
    startFirstListRead();
    expect(takeFirstListRead()).toBeDefined();
    expect(takeFirstListRead()).toBeUndefined();
    await vi.waitFor(() => expect(reads).toHaveLength(1));
    const later = new ConversationListController();
    await later.load();
    expect(reads).toHaveLength(2);
  });

  it.each([
    ["nothing stored", false, null, null],
    ["history already moved", false, "true", "[{}]"],
    ["no history to move", false, null, ""],
    ["history waiting to move", true, null, "[{}]"],
    ["history waiting, marker not yet true", true, "false", "[{}]"],
  ] as const)("history move pending (%s): %s", (_name, pending, marker, history) => {
    const stored: Record<string, string | null> = { [CHAT_HISTORY_MIGRATED_KEY]: marker, [CHAT_HISTORY_KEY]: history };
    expect(legacyHistoryPending({ getItem: (k) => stored[k] ?? null })).toBe(pending);
  });
});

describe("the call list page", () => {
  it("shows the empty list in its first render when the early read has answered, and opens the new-call dialog", async () => {
    countingHost();
    const read = listConversationSummaries(FIRST_PAGE);
    startFirstListRead(() => read);
    await read;
    await Promise.resolve();
    render(
      <MemoryRouter initialEntries={["/chats"]}>
        <CallsPage />
      </MemoryRouter>,
    );
    // No waiting: the first render has it.
    expect(screen.getByText("No call sessions found")).toBeTruthy();
    expect(document.querySelector("[data-view=CallsPage]")?.getAttribute("data-loading")).toBe("false");
    await act(async () => fireEvent.click(screen.getByText("Start New Call")));
    // The dialog's code loads on first open: under a loaded machine that takes well past a second.
    expect(await screen.findByText("New Call Session", undefined, { timeout: 20_000 })).toBeTruthy();
  });
});
