import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { createServer, createServerModuleRunnerTransport, defineConfig, type Plugin } from "vite";
import { createNodeImportMeta, ESModulesEvaluator, ModuleRunner } from "vite/module-runner";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { frameStyles, inlineFrameStyles } from "./build/frameStyles";

// The dashboard opens on its call list. Its frame and page are loaded on demand, so
// without a hint their fetch starts only once the entry script has run; hinted, it runs
// beside the entry's. The overlay's page fetches them too but never runs them.
const FIRST_PAGE_MODULES = ["src/boot/boot.tsx", "src/dashboard/DashboardShell.tsx", "src/dashboard/calls/CallsPage.tsx"];

function preloadFirstPage(): Plugin {
  return {
    name: "halvora-preload-first-page",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const bundle = ctx.bundle;
        if (!bundle) return;
        const chunks = Object.values(bundle).filter((c) => c.type === "chunk");
        const entry = chunks.find((c) => c.isEntry);
        const seen = new Set<string>(entry ? [entry.fileName, ...entry.imports] : []);
        const files: string[] = [];
        const visit = (fileName: string) => {
          if (seen.has(fileName)) return;
          seen.add(fileName);
          const chunk = bundle[fileName];
          if (!chunk || chunk.type !== "chunk") return;
          files.push(fileName);
          chunk.imports.forEach(visit);
        };
        for (const path of FIRST_PAGE_MODULES) {
          const chunk = chunks.find((c) => c.moduleIds.some((m) => m.endsWith(path)));
          if (!chunk) throw new Error(`no chunk holds ${path}`);
          visit(chunk.fileName);
        }
        return files.map((f) => ({ tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: `/${f}` }, injectTo: "head" as const }));
      },
    },
  };
}

// The dashboard frame's markups (src/boot/renderFirstFrame.tsx), rendered once per build
// with the build's mode and environment; elsewhere (dev server, tests) they are empty.
// The built document carries the stylesheet's rules that the frame uses, so the frame
// paints without waiting on the whole sheet (the entry module loads that before the app renders).
function firstFrame(): Plugin {
  const id = "\0virtual:first-frame";
  let build = false;
  let markups: string[] = [];
  let root = "";
  let mode = "production";
  return {
    name: "halvora-first-frame",
    configResolved(config) {
      build = config.command === "build" && !config.build.ssr;
      root = config.root;
      mode = config.mode;
    },
    resolveId: (source) => (source === "virtual:first-frame" ? id : undefined),
    async load(loaded) {
      if (loaded !== id) return;
      if (!build) return "export default ''; export const noCallsMarkup = '';";
      const server = await createServer({
        root,
        mode,
        configFile: false,
        logLevel: "error",
        appType: "custom",
        server: { middlewareMode: true, hmr: false, ws: false, watch: null },
        optimizeDeps: { noDiscovery: true, include: [] },
        plugins: [react(), firstFrame()],
      });
      // The render shares this process with the build it is part of, which goes on meanwhile:
      // on a loaded machine one module's fetch can wait on the build past the runner's usual
      // minute, so its bound only catches a hang.
      const runner = new ModuleRunner(
        {
          transport: { ...createServerModuleRunnerTransport({ channel: server.environments.ssr.hot }), timeout: 600_000 },
          createImportMeta: createNodeImportMeta,
          sourcemapInterceptor: false,
          hmr: false,
        },
        new ESModulesEvaluator(),
      );
      try {
        const module = await runner.import("/src/boot/renderFirstFrame.tsx");
        // Imported images are dev-server paths here; the frame carries them inline.
        const inline = (markup: string) =>
          markup.replace(/src="(\/src\/assets\/[^"?]+\.svg)"/g, (_m, path: string) => {
            const svg = readFileSync(resolve(root, "." + path));
            return `src="data:image/svg+xml;base64,${svg.toString("base64")}"`;
          });
        const frames = module.renderFirstFrames() as { frame: string; noCallsPage: string };
        markups = [frames.frame, frames.noCallsPage];
        return `export default ${JSON.stringify(inline(frames.frame))}; export const noCallsMarkup = ${JSON.stringify(inline(frames.noCallsPage))};`;
      } finally {
        await runner.close();
        await server.close();
      }
    },
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const bundle = ctx.bundle;
        if (!bundle || markups.length === 0) return;
        const entry = Object.values(bundle).find((c) => c.type === "chunk" && c.isEntry);
        const sheets = entry?.type === "chunk" ? [...(entry.viteMetadata?.importedCss ?? [])] : [];
        if (sheets.length !== 1) throw new Error(`the entry has ${sheets.length} stylesheets, the frame's styles expect one`);
        const sheet = bundle[sheets[0]];
        if (sheet?.type !== "asset") throw new Error(`no asset ${sheets[0]}`);
        return inlineFrameStyles(html, `/${sheets[0]}`, frameStyles(String(sheet.source), markups));
      },
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss(), preloadFirstPage(), firstFrame()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2022",
    sourcemap: false,
  },
  // Module workers, so the highlighting worker loads each grammar on demand.
  worker: { format: "es" },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "tests/unit/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/unit/setup.ts"],
    // A limit for hangs only: on a busy machine a sound test can take seconds.
    testTimeout: 30_000,
  },
});
