import fs from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFsFake, installSqlHost } from "../../../tests/unit/sql";
import { updateBusinessInfo } from "../data/business";
import { getDatabase } from "../data/db";
import { insertRagSource, linkRagSourceToProduct, type KnowledgeSource } from "../data/knowledgeSources";
import { insertMemory } from "../data/memories";
import { insertProduct } from "../data/products";
import { EMPTY_SELECTION } from "../../../tests/unit/helpers";
import { buildBusinessContext, buildContext, summarizeHistory } from "./buildContext";
import type { ChatItem, ModelEngine, SideRequest } from "./engine";
import { buildKnowledgeBlock, fetchKnowledgeSource, htmlToText, selectKnowledgeSources, SOURCE_SELECTION_PROMPT } from "./knowledge";

type Answer = ChatItem[] | ((req: SideRequest) => ChatItem[]) | Error;

const silentModel: ModelEngine = async function* () {};
let model = silentModel;

/** A model that answers by system prompt; records every request. */
function fakeModel(answers: { summary?: Answer; selection?: Answer }) {
  const calls: SideRequest[] = [];
  model = async function* (req) {
    calls.push(req);
    const a = req.systemPrompt === SOURCE_SELECTION_PROMPT ? answers.selection : answers.summary;
    if (a instanceof Error) throw a;
    yield* typeof a === "function" ? a(req) : (a ?? []);
  };
  return calls;
}
const piece = (text: string): ChatItem[] => [{ type: "piece", text }];
const turns = (n: number) => Array.from({ length: n }, (_, i) => ({ role: i % 2 ? "assistant" : "user", content: `t${i}` }));

afterEach(() => void (model = silentModel));

describe("history summary", () => {
  it.each([
    ["nine messages", 9, undefined, undefined, 0, 9],
    ["ten messages, no cache", 10, undefined, undefined, 1, 7],
    ["ten messages, cache for 4", 10, "cached", 4, 0, 7],
    ["ten messages, cache for 2", 10, "cached", 2, 1, 7],
  ])("%s", async (_n, count, cached, index, requests, historyLength) => {
    const calls = fakeModel({ summary: piece("  New summary.  ") });
    const r = await summarizeHistory(turns(count), cached, index, undefined, EMPTY_SELECTION, model);
    expect(calls).toHaveLength(requests);
    expect(r.history).toHaveLength(historyLength);
    if (count >= 10) {
      expect(r.summarizedUpToIndex).toBe(4);
      expect(r.history[0]).toEqual({ role: "system", content: `## Earlier Conversation Summary\n${requests ? "New summary." : "cached"}` });
      expect(r.history.slice(1)).toEqual(turns(count).slice(4));
    }
  });

  it("leaves system messages out and labels every other role Assistant", async () => {
    const calls = fakeModel({ summary: piece("S") });
    const msgs = [{ role: "system", content: "sys" }, { role: "user", content: "u" }, { role: "tool", content: "x" }, ...turns(7)];
    await summarizeHistory(msgs, undefined, undefined, undefined, EMPTY_SELECTION, model);
    expect(calls[0].userMessage).toBe("Summarize this conversation:\n\nUser: u\n\nAssistant: x\n\nUser: t0");
  });

  it.each([
    ["a failure item", [{ type: "piece", text: "partial" }, { type: "failure", message: "HTTP 500" }] as ChatItem[]],
    ["an empty answer", piece("   ")],
    ["a thrown configuration error", new Error("Error in fetchAIResponse: no provider")],
  ])("treats %s as a failed summary", async (_n, answer) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fakeModel({ summary: answer });
    const r = await summarizeHistory(turns(12), "old", 3, undefined, EMPTY_SELECTION, model);
    expect(r).toEqual({ history: turns(12).slice(6), summaryGenerated: false });
  });
});

describe("knowledge", () => {
  const src = (id: string, extra: Partial<KnowledgeSource> = {}): KnowledgeSource => ({
    id,
    title: `Doc ${id}`,
    description: `about ${id}`,
    source_type: "file",
    source_value: `/nowhere/${id}`,
    is_active: true,
    created_at: 0,
    updated_at: 0,
    ...extra,
  });

  it("asks only for questions of 15 characters and keeps the known ids of the first list", async () => {
    const calls = fakeModel({ selection: piece('Sure: ["a", "zz", 3, "b"] and ["c"]') });
    expect(await selectKnowledgeSources("pricing?", [src("a")], undefined, EMPTY_SELECTION, model)).toEqual([]);
    expect(calls).toHaveLength(0);
    expect(await selectKnowledgeSources("pricing?[FROM:SELLER]", [src("a"), src("b"), src("c")], undefined, EMPTY_SELECTION, model)).toEqual(["a", "b"]);
    expect(calls[0].userMessage).toBe(
      'User question: "pricing?[FROM:SELLER]"\n\nAvailable sources:\nID: a | Type: file | Description: about a\nID: b | Type: file | Description: about b\n' +
        "ID: c | Type: file | Description: about c\n\nWhich source IDs are needed to answer this question? Return JSON array of IDs only.",
    );
    vi.spyOn(console, "error").mockImplementation(() => {});
    fakeModel({ selection: new Error("no provider") });
    expect(await selectKnowledgeSources("a long enough question", [src("a")], undefined, EMPTY_SELECTION, model)).toEqual([]);
  });

  it("reads files, cuts long ones, skips empty and failing sources", async () => {
    const { fake, dir } = installSqlHost();
    installFsFake(fake, dir);
    fs.writeFileSync(path.join(dir, "long.txt"), "x".repeat(5000));
    fs.writeFileSync(path.join(dir, "empty.txt"), "  \n");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const long = src("l", { source_value: path.join(dir, "long.txt") });
    expect(await fetchKnowledgeSource(long)).toBe(`## Knowledge Source: Doc l\n(local file)\n\n${"x".repeat(3000)}\n[Content truncated]\n`);
    expect(await buildKnowledgeBlock([src("e", { source_value: path.join(dir, "empty.txt") }), src("missing")])).toBe("");
  });

  it("downloads text and HTML through the HTTP plugin and leaves out what fails", async () => {
    const { fake } = installSqlHost({
      http: (req) => {
        if (req.url.endsWith("/page")) return { headers: [["content-type", "text/html; charset=utf-8"]], chunks: ["<style>p{}</style><p>A &amp;amp;lt;b&amp;amp;gt;</p><SCRIPT>x</script>"] };
        if (req.url.endsWith("/pic")) return { headers: [["content-type", "image/png"]], chunks: ["\x89PNG"] };
        return { status: 404, statusText: "Not Found" };
      },
    });
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const block = await buildKnowledgeBlock([
      src("p", { source_type: "url", source_value: "https://a.example/page" }),
      src("n", { source_type: "url", source_value: "https://a.example/gone" }),
      src("i", { source_type: "url", source_value: "https://a.example/pic" }),
    ]);
    expect(block).toBe("## Retrieved Knowledge\n\n## Knowledge Source: Doc p\n(https://a.example/page)\n\nA &amp;lt;b&amp;gt;\n");
    expect(err).toHaveBeenCalledWith('Failed to fetch RAG source "Doc n":', expect.objectContaining({ message: "HTTP 404: Not Found" }));
    expect(fake.httpRequests()[0].headers.map(([n, v]) => [n.toLowerCase(), v])).toContainEqual(["user-agent", "Mozilla/5.0 (compatible; Halvora/1.0)"]);
    // Ampersands are decoded before the angle brackets.
    expect(htmlToText("&amp;lt;b&amp;gt;&nbsp; x")).toBe("<b> x");
  });
});

describe("context builder", () => {
  it("assembles base prompt, business, memories and the picked knowledge", async () => {
    const { fake, dir } = installSqlHost();
    installFsFake(fake, dir);
    await updateBusinessInfo({ company_name: "Acme", industry: "SaaS / Software", website: "w", value_prop: "Fast" });
    const product = await insertProduct({ name: "Pro", tagline: "Best", pricing: "$9", key_features: ["a", "b", "c", "d", "e", "f"], proof_points: "22%" });
    await insertMemory({ content: "They asked about pricing tiers", importance: 3, source_conversation_id: "c0", tags: [] });
    fs.writeFileSync(path.join(dir, "prices.md"), "Tier 1: $9");
    const picked = await insertRagSource({ title: "prices.md", description: "prices", source_type: "file", source_value: path.join(dir, "prices.md") });
    const unused = await insertRagSource({ title: "other", description: "other", source_type: "file", source_value: path.join(dir, "none") });
    await linkRagSourceToProduct(product.id, unused.id);
    await linkRagSourceToProduct(product.id, picked.id);
    const calls = fakeModel({ selection: piece(JSON.stringify([picked.id])) });
    vi.spyOn(console, "log").mockImplementation(() => {});

    const built = await buildContext({ userInput: "What are the pricing tiers?", conversationMessages: turns(2), baseSystemPrompt: "  Be brief.  ", selectedProvider: EMPTY_SELECTION }, model);
    expect(built.systemPrompt).toBe(
      [
        "Be brief.",
        "",
        "## Business Context",
        "Company: Acme",
        "Industry: SaaS / Software",
        "Value proposition: Fast",
        "Active product: Pro \u2014 Best",
        "Pricing: $9",
        "Key features: a, b, c, d",
        "Proof: 22%",
        "",
        "## Relevant Memory From Past Conversations",
        "\u2605 They asked about pricing tiers",
        "",
        "",
        "## Retrieved Knowledge",
        "",
        "## Knowledge Source: prices.md",
        "(local file)",
        "",
        "Tier 1: $9",
      ].join("\n"),
    );
    expect(built.history).toEqual(turns(2));
    expect(calls.map((c) => c.systemPrompt)).toEqual([SOURCE_SELECTION_PROMPT]);
  });

  it("builds an empty prompt from nothing, and a two-character overlay question still selects", async () => {
    installSqlHost();
    const calls = fakeModel({ selection: piece("[]") });
    vi.spyOn(console, "log").mockImplementation(() => {});
    expect((await buildContext({ userInput: "hi", conversationMessages: [], selectedProvider: EMPTY_SELECTION }, model)).systemPrompt).toBe("");
    const p = await insertProduct({ name: "P" });
    await linkRagSourceToProduct(p.id, (await insertRagSource({ title: "t", description: "d", source_type: "file", source_value: "/x" })).id);
    await buildContext({ userInput: "hi[FROM:SELLER]", conversationMessages: [], selectedProvider: EMPTY_SELECTION, sessionProductId: p.id }, model);
    expect(calls).toHaveLength(1);
  });

  it("writes nothing of the prompt, the question or the history to the console", async () => {
    installSqlHost();
    await updateBusinessInfo({ company_name: "Acme Secret Deals" });
    fakeModel({ selection: piece("[]") });
    const methods = ["log", "info", "debug", "warn", "error", "trace"] as const;
    const spies = methods.map((m) => vi.spyOn(console, m).mockImplementation(() => {}));
    const history = [
      { role: "user", content: "my card number is 4111" },
      { role: "assistant", content: "noted the card" },
    ];
    const built = await buildContext({ userInput: "what did I say?", conversationMessages: history, baseSystemPrompt: "private base prompt", selectedProvider: EMPTY_SELECTION }, model);
    expect(built.systemPrompt).toContain("Acme Secret Deals");
    const written = JSON.stringify(spies.flatMap((s) => s.mock.calls));
    for (const text of ["4111", "noted the card", "what did I say?", "private base prompt", "Acme Secret Deals"]) expect(written).not.toContain(text);
  });

  it("lets each look-up fail on its own", async () => {
    let failing = "";
    installSqlHost({
      onStatement: (s) => {
        if (failing && s.query.includes(failing)) throw new Error(`no ${failing}`);
      },
    });
    await updateBusinessInfo({ company_name: "Acme" });
    const p = await insertProduct({ name: "P" });
    await insertMemory({ content: "Pricing was discussed at length", importance: 1, source_conversation_id: "c", tags: [] });
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fakeModel({ summary: new Error("no provider"), selection: piece("[]") });
    const input = { userInput: "pricing question", conversationMessages: turns(10), selectedProvider: EMPTY_SELECTION, sessionProductId: p.id, cachedSummary: "c", cachedSummaryUpToIndex: 1 };

    failing = "FROM business_info";
    let built = await buildContext(input, model);
    expect(built.systemPrompt).toBe("## Business Context\nActive product: P\n\n## Relevant Memory From Past Conversations\n\u00B7 Pricing was discussed at length");
    expect(built.history).toEqual(turns(10).slice(4));
    expect([built.newSummaryText, built.newSummaryUpToIndex]).toEqual(["c", 1]);

    failing = "memories";
    built = await buildContext(input, model);
    expect(built.systemPrompt).toBe("## Business Context\nCompany: Acme\nActive product: P");

    failing = "product_rag_links l JOIN";
    expect((await buildContext(input, model)).systemPrompt).toContain("## Relevant Memory");

    // Without a product for the conversation, a failing default-product look-up fails the question.
    failing = "FROM products";
    await expect(buildContext({ ...input, sessionProductId: undefined }, model)).rejects.toThrow("no FROM products");
  });

  it("names only the default product in the business block", async () => {
    installSqlHost();
    await updateBusinessInfo({ industry: "Other" });
    expect(await buildBusinessContext()).toBe("");
    await insertProduct({ name: "First" });
    await insertProduct({ name: "Second", tagline: "t" });
    expect(await buildBusinessContext()).toBe("## Business Context\nActive product: First");
    const db = await getDatabase();
    await db.execute("UPDATE products SET is_default = 0");
    expect(await buildBusinessContext()).toBe("## Business Context\nActive product: First");
  });
});
