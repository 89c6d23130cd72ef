// A small test runner for page tests: one Chromium, a fresh context per test.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { buildSync } from "esbuild";
import { startServer } from "./server.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
export const distDir = path.resolve(here, "../../dist");
export const artifactsDir = path.resolve(here, "../../test-results");
const fakeHost = buildSync({
  entryPoints: [path.join(here, "fake-entry.ts")],
  bundle: true,
  format: "iife",
  target: "es2022",
  write: false,
}).outputFiles[0].text;

// The SQL plugin of the page tests: real SQLite files on the Node side, reached through an exposed function.
let sqlFakeModule;
async function sqlFakeClass() {
  if (!sqlFakeModule) {
    fs.mkdirSync(artifactsDir, { recursive: true });
    const out = path.join(artifactsDir, "sql-fake.bundle.mjs");
    buildSync({
      entryPoints: [path.resolve(here, "../../src/core/host/sqlFake.ts")],
      bundle: true,
      platform: "node",
      format: "esm",
      target: "node20",
      external: ["better-sqlite3"],
      outfile: out,
    });
    sqlFakeModule = await import(out);
  }
  return sqlFakeModule.SqlFake;
}

const tests = [];
export function test(name, fn) {
  tests.push({ name, fn });
}

export class Ctx {
  constructor(browser, origin) {
    this.browser = browser;
    this.origin = origin;
    this.contexts = [];
  }
  // Opens a page at `route` in a window labelled `label`; `answers` overrides fake command answers.
  // answers: command name -> {value} or {error}; testHooks: window.__HALVORA_TEST__ for the first load only.
  // sql: true gives the context a real SQLite database (the program's migrations), shared by its pages;
  // ctx.sql(context) is that SqlFake, for seeding and checking rows. startedAt: the run's start the bridge tells.
  async open(route, { label = "dashboard", answers = {}, storage = {}, keychain = {}, keyringLocked = false, testHooks, colorScheme = "light", viewport, context, sql = false, startedAt } = {}) {
    const ctx = context ?? (await this.browser.newContext({ colorScheme, viewport: viewport ?? { width: 1000, height: 700 } }));
    if (!context) this.contexts.push(ctx);
    if (sql) await this.withSql(ctx);
    const page = await ctx.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e));
    page.errors = errors;
    await page.addInitScript(
      ({ cfg, storage, testHooks }) => {
        window.__FAKE_CONFIG__ = cfg;
        if (!sessionStorage.getItem("__seeded__")) {
          for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
          if (testHooks) window.__HALVORA_TEST__ = testHooks;
          sessionStorage.setItem("__seeded__", "1");
        }
      },
      { cfg: { label, answers, keychain, keyringLocked, startedAt, sql: Boolean(sql || this.sqlFakes?.has(ctx)) }, storage, testHooks },
    );
    await page.addInitScript(fakeHost);
    await page.goto(this.origin + route);
    // The dashboard may first show its frame as a placeholder; tests drive the live page.
    await page.waitForFunction(() => !document.querySelector("[data-first-frame]"));
    return page;
  }
  async withSql(ctx) {
    this.sqlFakes ??= new Map();
    if (this.sqlFakes.has(ctx)) return this.sqlFakes.get(ctx);
    const SqlFake = await sqlFakeClass();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvora-page-sql-"));
    const fake = new SqlFake({ dir, migrationsDir: path.resolve(here, "../../../config/migrations") });
    this.sqlFakes.set(ctx, { fake, dir });
    await ctx.exposeFunction("__halvoraSql", async (cmd, args) => {
      try {
        return { ok: true, value: await fake.handle(cmd, args) };
      } catch (e) {
        return { ok: false, error: e instanceof Error ? e.message : String(e) };
      }
    });
    return this.sqlFakes.get(ctx);
  }
  sql(ctx) {
    return this.sqlFakes?.get(ctx)?.fake;
  }
  async newContext(opts = {}) {
    const ctx = await this.browser.newContext({ viewport: { width: 1000, height: 700 }, ...opts });
    this.contexts.push(ctx);
    return ctx;
  }
  async dispose() {
    for (const c of this.contexts) await c.close().catch(() => {});
    for (const { fake, dir } of this.sqlFakes?.values() ?? []) {
      fake.closeAll();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
}

export async function run(files) {
  for (const f of files) await import(f);
  if (!fs.existsSync(path.join(distDir, "index.html"))) {
    console.error("dist/index.html missing: run `npm run build` first");
    process.exit(2);
  }
  fs.mkdirSync(artifactsDir, { recursive: true });
  const server = await startServer(distDir);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const only = process.env.BROWSER_TEST_FILTER;
  let passed = 0;
  let failed = 0;
  for (const t of tests) {
    if (only && !t.name.includes(only)) continue;
    const ctx = new Ctx(browser, server.origin);
    try {
      await t.fn(ctx);
      passed++;
      console.log(`  ok   ${t.name}`);
    } catch (e) {
      failed++;
      console.log(`  FAIL ${t.name}\n       ${String(e?.stack ?? e).split("\n").slice(0, 6).join("\n       ")}`);
    } finally {
      await ctx.dispose();
    }
  }
  await browser.close();
  await server.close();
  console.log(`browser: ${passed} passed, ${failed} failed`);
  if (process.env.BROWSER_REPORT) fs.writeFileSync(process.env.BROWSER_REPORT, JSON.stringify({ passed, failed }));
  return failed === 0 && passed > 0;
}
