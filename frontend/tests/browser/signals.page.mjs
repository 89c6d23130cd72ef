import assert from "node:assert/strict";
import path from "node:path";
import { buildSync } from "esbuild";
import { test } from "./harness.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);

// The styles as the program has them, bundled from the source.
async function signalStyles() {
  const code = buildSync({
    entryPoints: [path.resolve(here, "../../src/overlay/live-call/analysis.ts")],
    bundle: true,
    format: "esm",
    platform: "neutral",
    write: false,
  }).outputFiles[0].text;
  return (await import(`data:text/javascript;base64,${Buffer.from(code).toString("base64")}`)).SIGNAL_STYLES;
}

// Key colours of each family (OKLCH lightness, chroma, hue).
const KEY = {
  red: { 50: [0.971, 0.013, 17.38], 500: [0.637, 0.237, 25.331], 600: [0.577, 0.245, 27.325], 700: [0.505, 0.213, 27.518] },
  emerald: { 50: [0.979, 0.021, 166.113], 500: [0.696, 0.17, 162.48], 600: [0.596, 0.145, 163.225], 700: [0.508, 0.118, 165.612] },
  amber: { 50: [0.987, 0.022, 95.277], 500: [0.769, 0.188, 70.08], 600: [0.666, 0.179, 58.318], 700: [0.555, 0.163, 48.998] },
  purple: { 50: [0.977, 0.014, 308.299], 500: [0.627, 0.265, 303.9], 600: [0.558, 0.288, 302.321], 700: [0.496, 0.265, 301.924] },
};
const FAMILY = { objection: "red", buy_signal: "emerald", competitor: "amber", battle_card: "purple" };
// Role, the computed property that shows it, the shade and the opacity it must have in the light appearance.
const ROLES = [
  ["header", "backgroundColor", 600, 0.9],
  ["card", "backgroundColor", 50, 1],
  ["bar", "borderLeftColor", 500, 1],
  ["badge", "color", 700, 1],
  ["dot", "backgroundColor", 500, 1],
  ["pill", "color", 700, 1],
];

// A computed colour in OKLab with its alpha: Chromium answers oklch() for the theme colours and
// oklab() for the ones mixed with transparency.
function oklab(css) {
  const m = /^(oklch|oklab)\(([^)]*)\)$/.exec(css);
  assert.ok(m, `not an OKLCH or OKLab colour: ${css}`);
  const [main, alpha] = m[2].split("/");
  const [l, x, y] = main.trim().split(/\s+/).map(Number);
  const a = alpha === undefined ? 1 : Number(alpha);
  if (m[1] === "oklab") return [l, x, y, a];
  const h = (y * Math.PI) / 180;
  return [l, x * Math.cos(h), x * Math.sin(h), a];
}

test("signal styles: every role of every kind shows its family's key colour", async (ctx) => {
  const styles = await signalStyles();
  const page = await ctx.open("/dashboard", { storage: { theme: "light" } });
  await page.getByRole("heading", { name: "Dashboard" }).waitFor();
  const probes = Object.keys(FAMILY).flatMap((kind) => ROLES.map(([role, property]) => ({ kind, role, property, className: styles[kind][role] })));
  const seen = await page.evaluate((probes) => {
    return probes.map((p) => {
      const el = document.createElement("div");
      el.className = p.className;
      document.body.append(el);
      const value = getComputedStyle(el)[p.property];
      el.remove();
      return value;
    });
  }, probes);
  probes.forEach((p, i) => {
    const [, , shade, alpha] = ROLES.find(([role]) => role === p.role);
    const [l, c, h] = KEY[FAMILY[p.kind]][shade];
    const want = oklab(`oklch(${l} ${c} ${h})`);
    const got = oklab(seen[i]);
    const label = `${p.kind} ${p.role}: ${seen[i]}`;
    for (let k = 0; k < 3; k++) assert.ok(Math.abs(got[k] - want[k]) < 0.003, label);
    assert.ok(Math.abs(got[3] - alpha) < 0.01, label);
  });
});
