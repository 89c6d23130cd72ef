// Injected into a page of the real program by the data e2e test and benchmark: the front end's own
// data and context modules, over the real bridge, reachable as window.__dataProbe.
import { buildContext } from "../../frontend/src/core/context/buildContext";
import type { ModelEngine } from "../../frontend/src/core/context/engine";
import { DATABASE_URL } from "../../frontend/src/core/data/db";
import { SUMMARY_QUERY, getConversation, listConversationSummaries, saveConversation, summariesFromRows, type SummaryRow } from "../../frontend/src/core/data/conversations";
import { shownTitle } from "../../frontend/src/core/data/sellerMarkers";
import { buildMemoryQuery, searchMemories } from "../../frontend/src/core/data/memories";
import { invoke } from "../../frontend/src/core/host";

// A model that picks every source it is offered (and answers nothing else).
const pickEverySource: ModelEngine = async function* (req) {
  const ids = [...req.userMessage.matchAll(/^ID: (\S+) \|/gm)].map((m) => m[1]);
  yield { type: "piece", text: JSON.stringify(ids) };
};

const calls = {
  buildContext: (input: Parameters<typeof buildContext>[0]) => buildContext(input, pickEverySource),
  getConversation,
  listConversationSummaries,
  saveConversation,
  buildMemoryQuery,
  searchMemories,
};
type Name = keyof typeof calls;

/** Runs one call `runs` times in a row; answers the times in ms, sorted, and the last answer's size. */
async function timeCalls(name: Name, args: unknown[], runs: number) {
  const fn = calls[name] as (...a: unknown[]) => Promise<unknown>;
  const times: number[] = [];
  let size = 0;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const answer = await fn(...args);
    times.push(performance.now() - t0);
    size = Array.isArray(answer) ? answer.length : answer ? 1 : 0;
  }
  times.sort((a, b) => a - b);
  return { times, median: times[Math.floor(times.length / 2)], size };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The list as it was read before: counted per row, each row an object named as a summary.
const NAMED_COUNTED =
  'SELECT c.id, c.title, c.created_at AS "createdAt", c.updated_at AS "updatedAt", ' +
  '(SELECT count(*) FROM messages m WHERE m.conversation_id = c.id) AS "messageCount", c.product_id AS "productId" ' +
  "FROM conversations c ORDER BY c.updated_at DESC, c.id";

/**
 * Where the time of listing every summary goes, for the page's query (rows as arrays) and the
 * earlier one (counted per row, named rows): the command answered (the SQL, its JSON and the
 * crossing both ways, less the bridge's parse of the same text, timed apart), that parse, the rows
 * made summaries. Medians in ms, and the text's size.
 */
async function timeSummaryParts(runs: number) {
  const select = (args: Record<string, unknown>) => invoke("plugin:sql|select", { db: DATABASE_URL, values: [], ...args });
  const named = (rows: Record<string, unknown>[]) => {
    for (const r of rows) {
      r.title = shownTitle(r.title as string);
      if (r.productId === null) delete r.productId;
    }
  };
  const shapes = {
    arrays: { args: { query: SUMMARY_QUERY, arrays: true }, toSummaries: (rows: unknown) => summariesFromRows(rows as SummaryRow[]) },
    namedCounted: { args: { query: NAMED_COUNTED }, toSummaries: (rows: unknown) => named(rows as Record<string, unknown>[]) },
  };
  const empty: number[] = [];
  const out: Record<string, unknown> = {};
  const times = Object.fromEntries(Object.keys(shapes).map((k) => [k, { answer: [] as number[], parse: [] as number[], rows: [] as number[], bytes: 0 }]));
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    await select({ query: "SELECT 1 AS one" });
    empty.push(performance.now() - t);
    for (const [name, shape] of Object.entries(shapes)) {
      const t0 = performance.now();
      const answer = await select(shape.args);
      const t1 = performance.now();
      const text = JSON.stringify(answer);
      const t2 = performance.now();
      const parsed = JSON.parse(text);
      const t3 = performance.now();
      shape.toSummaries(parsed);
      const t4 = performance.now();
      const m = times[name];
      m.answer.push(t1 - t0 - (t3 - t2));
      m.parse.push(t3 - t2);
      m.rows.push(t4 - t3);
      m.bytes = text.length;
    }
  }
  for (const [name, m] of Object.entries(times)) out[name] = { answer: median(m.answer), parse: median(m.parse), rows: median(m.rows), bytes: m.bytes };
  return { emptySelect: median(empty), ...out };
}

(window as unknown as Record<string, unknown>).__dataProbe = { ...calls, timeCalls, timeSummaryParts };
