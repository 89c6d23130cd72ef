// Injected into a page of the real program by the data e2e test and benchmark: the front end's own
// data and context modules, over the real bridge, reachable as window.__dataProbe.
import { buildContext } from "../../frontend/src/core/context/buildContext";
import { setModelEngine } from "../../frontend/src/core/context/engine";
import { getConversation, listConversationSummaries, listConversations, saveConversation } from "../../frontend/src/core/data/conversations";
import { buildMemoryQuery, searchMemories } from "../../frontend/src/core/data/memories";

// A model that picks every source it is offered (and answers nothing else).
setModelEngine(async function* (req) {
  const ids = [...req.userMessage.matchAll(/^ID: (\S+) \|/gm)].map((m) => m[1]);
  yield { type: "piece", text: JSON.stringify(ids) };
});

const calls = { buildContext, getConversation, listConversationSummaries, listConversations, saveConversation, buildMemoryQuery, searchMemories };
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

(window as unknown as Record<string, unknown>).__dataProbe = { ...calls, timeCalls };
