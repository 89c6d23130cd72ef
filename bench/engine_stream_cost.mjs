#!/usr/bin/env node
// CPU cost per streamed piece of the page-side path alone, without the real bridge: the page's
// httpFetch and chat engine (bundled from the sources) read event-stream pieces that an in-memory
// HTTP plugin hands over as base64, as the real one does. Complements engine_stream.py, whose
// WebKit timer only resolves whole milliseconds.
//
//     node bench/engine_stream_cost.mjs [pieces]
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "frontend");
const { buildSync } = createRequire(path.join(root, "package.json"))("esbuild");
const pieces = Number(process.argv[2] ?? 20000);

const entry = `
import "./src/core/host/testing/nodeWindow";
import { FakeHost } from "./src/core/host/fake";
import { fetchAIResponse } from "./src/core/engines/chat";
import { DEFAULT_RESPONSE_SETTINGS } from "./src/core/settings/readers";
export { DEFAULT_RESPONSE_SETTINGS, FakeHost, fetchAIResponse };
`;
const code = buildSync({
  stdin: { contents: entry, resolveDir: root, loader: "ts" },
  bundle: true,
  format: "esm",
  platform: "node",
  write: false,
  logLevel: "error",
}).outputFiles[0].text;
const { DEFAULT_RESPONSE_SETTINGS, FakeHost, fetchAIResponse } = await import("data:text/javascript;base64," + Buffer.from(code).toString("base64"));

const chunk = (i) => `data: ${JSON.stringify({ choices: [{ delta: { content: `piece ${i} of the answer, with some text ` } }] })}\n\n`;
const fake = new FakeHost({ http: () => ({ status: 200, headers: [["content-type", "text/event-stream"]], chunks: Array.from({ length: pieces }, (_, i) => chunk(i)) }) });
fake.install();
const request = {
  provider: {
    id: "bench",
    curl: `curl http://127.0.0.1:9/v1/chat/completions -d '{"model": "m", "messages": [{"role": "user", "content": "{{TEXT}}"}]}'`,
    responseContentPath: "choices[0].message.content",
    streaming: true,
  },
  selectedProvider: { provider: "bench", variables: {} },
  responseSettings: DEFAULT_RESPONSE_SETTINGS,
  hosted: false,
  userMessage: "go",
};

async function run() {
  let n = 0;
  const start = process.hrtime.bigint();
  for await (const item of fetchAIResponse(request)) {
    // A failed request would measure nothing: say why instead of a figure.
    if (item.type === "failure") throw new Error(item.message);
    n++;
  }
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  return { n, ms };
}
await run(); // warm-up
const runs = [];
for (let i = 0; i < 5; i++) runs.push(await run());
const per = runs.map((r) => (r.ms * 1000) / r.n).sort((a, b) => a - b);
console.log(`${runs[0].n} pieces per run, 5 runs: page-side cost per piece ${per[2].toFixed(1)} µs (median run; min ${per[0].toFixed(1)}, max ${per[4].toFixed(1)})`);
