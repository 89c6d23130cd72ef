import { describe, expect, it } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import type { Conversation, Message } from "../../core/data/conversations";
import { getConversation } from "../../core/data/conversations";
import { searchLanguages } from "./languages";
import { NewCallController, NO_PRODUCT } from "./NewCallController";
import { buildTranscript, filterDayGroups, getEntryKind, groupCallsByDay, isMarkedMessage, stripMarkers, transcriptCounts } from "./transcript";

const msg = (role: Message["role"], content: string, timestamp = 1): Message => ({ id: `${role}-${content}-${timestamp}`, role, content, timestamp });
const day = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime();

describe("transcript markers", () => {
  it.each([
    ["user", "How much? [FROM:SELLER]", true, "seller-question"],
    ["user", "how much? [from:seller]", true, "seller-question"],
    ["user", "We need SSO", false, "prospect"],
    ["user", "[FOR:SELLER] not a seller question", false, "prospect"],
    ["assistant", "[For:Seller] pitch the pilot", true, "seller-tip"],
    ["assistant", "Offer a demo", false, "suggested-response"],
    ["assistant", "[FROM:SELLER] only the tip marker counts here", false, "suggested-response"],
    ["system", "[FOR:SELLER] a note", false, "seller-tip"],
    ["system", "a note", false, "suggested-response"],
  ] as const)("%s %j: marked %s, kind %s", (role, content, marked, kind) => {
    expect(isMarkedMessage({ role, content })).toBe(marked);
    expect(getEntryKind({ role, content })).toBe(kind);
  });

  it("strips both markers in any case and trims", () => {
    expect(stripMarkers("  [for:seller] Tip [FROM:SELLER] here [From:Seller] ")).toBe("Tip  here");
  });

  it("leaves marked lines out (whatever their case), counts what is shown, and opens each day with a divider", () => {
    const messages = [
      msg("user", "Hi there", day(2026, 12, 14, 9)),
      msg("user", "what now? [from:SELLER]", day(2026, 12, 14, 10)),
      msg("assistant", "[FOR:seller] push", day(2026, 12, 14, 10)),
      msg("assistant", "Hello! [FOR:SELLER is not a marker", day(2026, 12, 14, 11)),
      msg("user", "Next day", day(2026, 12, 15, 9)),
      msg("system", "[FOR:SELLER] system tip", day(2026, 12, 15, 10)),
    ];
    const entries = buildTranscript(messages);
    expect(entries.map((e) => [e.kind, e.content])).toEqual([
      ["prospect", "Hi there"],
      ["suggested-response", "Hello! [FOR:SELLER is not a marker"],
      ["prospect", "Next day"],
      ["seller-tip", "system tip"],
    ]);
    expect(entries.map((e) => e.dayDivider)).toEqual(["Mon, Dec 14 · 2026", undefined, "Tue, Dec 15 · 2026", undefined]);
    expect(transcriptCounts(messages)).toEqual({ entries: 4, prospect: 2, suggested: 1 });
  });

  it("a conversation of only marked lines has nothing to show", () => {
    const messages = [msg("user", "q [FROM:SELLER]"), msg("assistant", "[FOR:SELLER] tip")];
    expect(buildTranscript(messages)).toEqual([]);
    expect(transcriptCounts(messages)).toEqual({ entries: 0, prospect: 0, suggested: 0 });
  });
});

describe("call list", () => {
  const call = (id: string, title: string, updatedAt: number): Conversation => ({ id, title, updatedAt, createdAt: updatedAt, messages: [] });

  it("groups by local day of the last change, newest day first, keeping the list's order, without the companion", () => {
    const list = [
      call("c", "Intro", day(2026, 12, 15, 18)),
      call("ai_employee", "AI Employee", day(2026, 12, 15, 17)),
      call("b", "Pricing call", day(2026, 12, 15, 8)),
      call("a", "Kickoff", day(2026, 12, 13, 8)),
    ];
    const groups = groupCallsByDay(list);
    expect(groups.map((g) => [g.heading, g.calls.map((c) => c.id)])).toEqual([
      ["Tuesday, December 15, 2026", ["c", "b"]],
      ["Sunday, December 13, 2026", ["a"]],
    ]);
    expect(filterDayGroups(groups, "PRICING").map((g) => g.calls.map((c) => c.id))).toEqual([["c", "b"]]);
    expect(filterDayGroups(groups, "")).toHaveLength(2);
    expect(groupCallsByDay([call("ai_employee", "AI Employee", 1)])).toEqual([]);
  });

  it.each([
    ["ja", ["ja", "az"]],
    ["deutsch", ["de"]],
    ["sw", ["sv", "sw"]],
    ["ZH-TW", ["zh-tw"]],
    ["klingon", []],
  ])("language search %j", (q, codes) => {
    expect(searchLanguages(q).map((l) => l.code)).toEqual(codes);
  });
});

describe("new call", () => {
  it("creates with the trimmed title, no product for none, language en, then resets", async () => {
    installSqlHost();
    const c = new NewCallController();
    c.setTitle("  Demo  ");
    c.setProduct(NO_PRODUCT);
    const id = await c.submit();
    expect(id).toMatch(/^conv_\d+_[0-9a-z]{7}$/);
    const stored = await getConversation(id!);
    expect(stored).toMatchObject({ title: "Demo", language: "en", messages: [] });
    expect(stored?.productId).toBeUndefined();
    expect(c.getState()).toMatchObject({ title: "", language: "en", productId: undefined, isCreating: false });
  });

  it("refuses a blank title and keeps the fields when creating fails", async () => {
    const c = new NewCallController(() => Promise.reject(new Error("disk full")));
    c.setTitle("   ");
    expect(c.canCreate()).toBe(false);
    expect(await c.submit()).toBeUndefined();
    c.setTitle("Pricing");
    c.setLanguage("de");
    expect(await c.submit()).toBeUndefined();
    expect(c.getState()).toMatchObject({ title: "Pricing", language: "de", isCreating: false });
  });
});
