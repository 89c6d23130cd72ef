import { describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import type { ChatItem, ModelEngine } from "../context/engine";
import { extractMemories } from "../context/memoryExtraction";
import { EMPTY_SELECTION } from "../../../tests/unit/helpers";
import { getDatabase } from "./db";
import { buildMemoryQuery, formatMemoryBlock, insertMemory, retrieveMemoryContext, searchMemories } from "./memories";

const fact = (content: string, importance = 1, conversation = "c1", tags: string[] = []) => ({
  content,
  importance,
  source_conversation_id: conversation,
  tags,
});

function engineAnswering(...items: ChatItem[]): ModelEngine & { calls: unknown[] } {
  const calls: unknown[] = [];
  const e: ModelEngine = async function* (req) {
    calls.push(req);
    yield* items;
  };
  return Object.assign(e, { calls });
}

describe("memory query", () => {
  it.each([
    ["What is the price of the Pro plan?", '"price" OR "pro" OR "plan"'],
    ["Tell me about ACME's pricing, ACME's pricing!", '"acme" OR "pricing"'],
    ["Hello[FROM:SELLER]", '"hello" OR "seller"'],
    ["Quel est le délai de livraison à Zürich?", '"quel" OR "est" OR "délai" OR "livraison" OR "zürich"'],
    ["what is it to you", ""],
    ["near not and or one two three four five six seven", '"near" OR "not" OR "one" OR "two" OR "three" OR "four"'],
  ])("%s gives %s", (text, query) => {
    expect(buildMemoryQuery(text)).toBe(query);
  });
});

describe("memory store", () => {
  it("finds accented words, orders by importance then newest, and formats the block", async () => {
    installSqlHost();
    await insertMemory(fact("Le client veut une livraison rapide à Zürich", 1));
    await insertMemory(fact("Délai de livraison: deux semaines", 3));
    await insertMemory(fact("Livraison gratuite au-delà de 500 €", 2));
    await insertMemory(fact("Seconde remarque sur la livraison", 2));
    const found = await searchMemories(buildMemoryQuery("Quel délai de livraison pour Zürich ?"), 5);
    expect(found.map((m) => m.content)).toEqual([
      "Délai de livraison: deux semaines",
      "Seconde remarque sur la livraison",
      "Livraison gratuite au-delà de 500 €",
      "Le client veut une livraison rapide à Zürich",
    ]);
    expect((await searchMemories(buildMemoryQuery("zürich"))).map((m) => m.content)).toEqual(["Le client veut une livraison rapide à Zürich"]);
    expect(formatMemoryBlock(found.slice(0, 3))).toBe(
      "## Relevant Memory From Past Conversations\n\u2605 Délai de livraison: deux semaines\n\u25C6 Seconde remarque sur la livraison\n\u25C6 Livraison gratuite au-delà de 500 €\n",
    );
    expect(await retrieveMemoryContext("what is it")).toBe("");
  });

  it("falls back to a substring search keyword by keyword", async () => {
    installSqlHost();
    await insertMemory(fact("Budget approved by the CFO", 2));
    await insertMemory(fact("Prefers 100% remote demos", 1, "c1", ["remote_demo"]));
    const db = await getDatabase();
    // An index that cannot be read makes the full-text search fail.
    await db.execute("DROP TABLE memories_fts");
    expect((await searchMemories('"budget" OR "remote"')).map((m) => m.content)).toEqual(["Budget approved by the CFO", "Prefers 100% remote demos"]);
    expect((await searchMemories('"100%"')).map((m) => m.content)).toEqual(["Prefers 100% remote demos"]);
    expect(await searchMemories('"10_"')).toEqual([]);
  });

  it("stores a fact once per conversation and cuts it to 200 characters", async () => {
    installSqlHost();
    const first = await insertMemory(fact("The prospect uses Salesforce", 2, "c1", ["crm"]));
    const again = await insertMemory(fact("The prospect uses Salesforce", 3, "c1"));
    await insertMemory(fact("The prospect uses Salesforce", 1, "c2"));
    expect(again).toEqual(first);
    const db = await getDatabase();
    expect(await db.select("SELECT source_conversation_id AS c FROM memories ORDER BY rowid")).toEqual([{ c: "c1" }, { c: "c2" }]);
    expect((await insertMemory(fact("x".repeat(250)))).content).toHaveLength(200);
    expect(first).toMatchObject({ id: expect.stringMatching(/^mem_\d+_[0-9a-z]{7}$/), tags: ["crm"], importance: 2 });
  });

  it("keeps the same fact from two unsaved conversations twice", async () => {
    installSqlHost();
    const one = await insertMemory(fact("The prospect uses Salesforce", 2, "temp"));
    const two = await insertMemory(fact("The prospect uses Salesforce", 3, "temp"));
    expect(two.id).not.toBe(one.id);
    expect(two.importance).toBe(3);
    const db = await getDatabase();
    expect(await db.select("SELECT importance FROM memories ORDER BY rowid")).toEqual([{ importance: 2 }, { importance: 3 }]);
  });
});

describe("memory extraction", () => {
  const turns = (n: number) => Array.from({ length: n }, (_, i) => ({ role: i % 2 ? "assistant" : "user", content: `turn ${i}` }));

  it("asks only with four turns and stores the readable facts", async () => {
    installSqlHost();
    const facts = [
      { content: "Short fact", importance: 3 },
      { content: "  The buyer wants a pilot in March  ", importance: 5, tags: "pilot" },
      { content: "Decision maker is Dana Lee", importance: 3, tags: [1, true, "a", "b", "c", "d"] },
      ...Array.from({ length: 7 }, (_, i) => ({ content: `Extra fact number ${i} here`, importance: 2 })),
    ];
    const engine = engineAnswering({ type: "piece", text: "```JSON\n" }, { type: "piece", text: JSON.stringify(facts) + "\n```" });
    await extractMemories([{ role: "system", content: "s" }, ...turns(3)], "c9", undefined, EMPTY_SELECTION, engine);
    expect(engine.calls).toHaveLength(0);
    await extractMemories(turns(4), "c9", undefined, EMPTY_SELECTION, engine);
    expect(engine.calls).toHaveLength(1);
    expect((engine.calls[0] as { userMessage: string }).userMessage).toMatch(/\nConversation:\nUser: turn 0\n\nAssistant: turn 1\n\nUser: turn 2/);
    const db = await getDatabase();
    const rows = await db.select<{ content: string; importance: number; tags: string }>("SELECT content, importance, tags FROM memories ORDER BY rowid");
    expect(rows).toHaveLength(7);
    expect(rows[0]).toEqual({ content: "The buyer wants a pilot in March", importance: 1, tags: "[]" });
    expect(rows[1]).toEqual({ content: "Decision maker is Dana Lee", importance: 3, tags: '["1","true","a","b","c"]' });
    // A second run over the same conversation adds nothing.
    await extractMemories(turns(4), "c9", undefined, EMPTY_SELECTION, engine);
    expect(await db.select("SELECT COUNT(*) AS n FROM memories")).toEqual([{ n: 7 }]);
  });

  it("stores nothing on a failure or an unreadable answer", async () => {
    installSqlHost();
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await extractMemories(turns(4), "c1", undefined, EMPTY_SELECTION, engineAnswering({ type: "piece", text: '[{"content": "A fact long enough"}' }, { type: "failure", message: "HTTP 500" }));
    expect(err).toHaveBeenCalledWith("Memory extraction failed silently:", expect.any(Error));
    await extractMemories(turns(4), "c1", undefined, EMPTY_SELECTION, engineAnswering({ type: "piece", text: "Sorry [not json]" }));
    const db = await getDatabase();
    expect(await db.select("SELECT COUNT(*) AS n FROM memories")).toEqual([{ n: 0 }]);
  });
});
