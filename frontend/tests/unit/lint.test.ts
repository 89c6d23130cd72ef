// @vitest-environment node
// The lint config is what keeps the host wrapper whole and time owned by the stores. A probe
// written the ways around it, linted as if it sat in a controller folder, must draw an error on
// every line.
import { fileURLToPath } from "node:url";
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

const root = fileURLToPath(new URL("../..", import.meta.url));

// One way around the rules per line; nothing else in it is wrong.
const PROBE = [
  `import { invoke } from "../../core/host";`,
  `export const a = window.localStorage.getItem("k");`,
  `export const b = globalThis.localStorage.getItem("k");`,
  `self.sessionStorage.clear();`,
  `sessionStorage.clear();`,
  `export const c = window.__HALVORA__;`,
  `export const d = window["__HALVORA__"];`,
  `export const e = "__HALVORA__" in globalThis;`,
  `export const f = (await import("../../core/host")).invoke("x");`,
  `export const { listen } = await import("../../core/host/bridge");`,
  `setTimeout(() => invoke, 1);`,
  `setInterval(() => listen, 1);`,
  `requestAnimationFrame(() => {});`,
  `window.setTimeout(() => {}, 1);`,
  `globalThis.requestAnimationFrame(() => {});`,
  `void fetch("https://example.com");`,
  `void window.fetch("https://example.com");`,
  `console.log("x");`,
  `console.info("x");`,
];

// The rules that keep the wrapper and the timers; a probe line caught by any other would prove nothing.
const GUARDS = ["no-restricted-globals", "no-restricted-properties", "no-restricted-syntax", "no-restricted-imports", "no-console"];

async function errorLines(filePath: string, lines: string[]): Promise<Map<number, string[]>> {
  const eslint = new ESLint({ cwd: root });
  const [result] = await eslint.lintText(lines.join("\n") + "\n", { filePath });
  const found = new Map<number, string[]>();
  for (const m of result.messages) {
    expect(GUARDS, m.message).toContain(m.ruleId);
    expect(m.severity, m.message).toBe(2);
    found.set(m.line, [...(found.get(m.line) ?? []), m.message]);
  }
  return found;
}

describe("lint", () => {
  it.each(["src/overlay/live-call/ProbeController.ts", "src/dashboard/calls/ProbeController.ts", "src/business/ProbeView.tsx"])(
    "draws an error on every line of the probe in %s",
    async (path) => {
      const found = await errorLines(path, PROBE);
      const missed = PROBE.filter((_, i) => !found.has(i + 1));
      expect(missed).toEqual([]);
    },
  );

  it("lets through the console's warnings and errors and the wrappers' own imports", async () => {
    const allowed = [
      `import { windows } from "../../core/host/commands";`,
      `console.warn("x", windows);`,
      `console.error("x");`,
      `const { onHostEvent } = await import("../../core/host/commands");`,
      `export { onHostEvent };`,
    ];
    expect([...(await errorLines("src/overlay/live-call/ProbeController.ts", allowed)).values()]).toEqual([]);
  });

  it("allows timers in the store base and the frame helpers, and nothing else there", async () => {
    const timers = [`setTimeout(() => {}, 1);`, `setInterval(() => {}, 1);`, `requestAnimationFrame(() => {});`];
    const others = [`globalThis.localStorage.clear();`, `void fetch("https://example.com");`, `export const d = window["__HALVORA__"];`];
    for (const path of ["src/core/state/store.ts", "src/core/frameThrottle.ts"]) {
      const found = await errorLines(path, [...timers, ...others]);
      expect([...found.keys()], path).toEqual([4, 5, 6]);
    }
  });
});
