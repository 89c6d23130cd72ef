// Lint for the front end. Its main job is keeping the host wrapper whole: only
// core/host talks to the bridge and the network, and only core/settings/storage.ts touches
// web storage, so tests can swap one module for a fake and two windows stay in step. Time
// has one owner too: core/state's Timers (held by every store), and the frame helpers.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// Each entry carries its reason, which is what the report shows.
const storageMessage = "Web storage goes through core/settings/storage.ts (StorageGroup), so windows and tests share one rule.";
const timerMessage =
  "Timers belong to an owner from core/state (a store's later/every/frame, or a Timers that the class or effect cancels on its stop); frames for drawing go through the frame helpers. A raw timer outlives its view.";
const fetchMessage = "The network goes through core/host (the http plugin), so grants and tests see every request.";

const storageNames = ["localStorage", "sessionStorage"];
const timerNames = ["setTimeout", "setInterval", "requestAnimationFrame"];
// The page's global object under every name it answers to.
const globalObjects = ["window", "globalThis", "self"];

const asGlobals = (names, message) => names.map((name) => ({ name, message }));
const asMembers = (names, message) =>
  globalObjects.flatMap((object) => names.map((property) => ({ object, property, message })));

const storageGlobals = asGlobals(storageNames, storageMessage);
const storageMembers = asMembers(storageNames, storageMessage);
const timerGlobals = asGlobals(timerNames, timerMessage);
const timerMembers = asMembers(timerNames, timerMessage);
const fetchGlobals = asGlobals(["fetch"], fetchMessage);
const fetchMembers = asMembers(["fetch"], fetchMessage);

const bridgeMessage = "The bridge object is reached only through core/host.";
const bridgeSyntax = [
  { selector: "MemberExpression[property.name='__HALVORA__']", message: bridgeMessage },
  // window["__HALVORA__"], Reflect.get(window, "__HALVORA__"), "__HALVORA__" in window
  { selector: "Literal[value='__HALVORA__']", message: bridgeMessage },
  {
    // A dynamic import hands out raw invoke/listen past the import rule below.
    selector: "ImportExpression[source.value=/(^|\\/)host(\\/(index|bridge))?(\\.ts)?$/]",
    message: "Import core/host statically and call its typed wrappers; a dynamic import of it slips past the raw invoke/listen check.",
  },
];

const rawBridgeImports = {
  paths: [],
  patterns: [
    {
      group: ["**/host", "**/host/index", "**/host/bridge", "./host", "./host/index", "./host/bridge"],
      importNames: ["invoke", "listen", "listenEffect"],
      message: "Call the typed wrappers of core/host/commands (or plugins) instead of raw invoke/listen.",
    },
  ],
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "test-results/**", "coverage/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}", "tests/**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "no-restricted-globals": ["error", ...storageGlobals, ...timerGlobals, ...fetchGlobals],
      "no-restricted-properties": ["error", ...storageMembers, ...timerMembers, ...fetchMembers],
      "no-restricted-syntax": ["error", ...bridgeSyntax],
      "no-restricted-imports": ["error", rawBridgeImports],
      // The console is for failures: anything else written there (a prompt, a history) can leave the
      // machine with an error report. A line that must stay says why where it is written.
      "no-console": ["error", { allow: ["warn", "error"] }],
      // Unused names are already errors in tsc (noUnusedLocals/Parameters); one report is enough.
      "@typescript-eslint/no-unused-vars": "off",
    },
  },
  {
    // The store base owns timers for everything built on it; the frame helpers own animation frames.
    files: ["src/core/state/**", "src/core/frameThrottle.ts", "src/core/views/markdown/frameThrottle.ts", "src/boot/startAfterFirstFrame.ts", "src/overlay/window/panelDrawn.ts"],
    rules: {
      "no-restricted-globals": ["error", ...storageGlobals, ...fetchGlobals],
      "no-restricted-properties": ["error", ...storageMembers, ...fetchMembers],
    },
  },
  {
    // The wrapper itself and the one storage module are where these calls belong.
    files: ["src/core/host/**", "src/core/settings/storage.ts"],
    rules: {
      "no-restricted-globals": "off",
      "no-restricted-properties": "off",
      "no-restricted-syntax": "off",
      "no-restricted-imports": "off",
    },
  },
  {
    // Tests install fakes of the bridge and read what the page stored.
    files: ["src/**/*.test.{ts,tsx}", "tests/**"],
    rules: {
      "no-restricted-globals": "off",
      "no-restricted-properties": "off",
      "no-restricted-syntax": "off",
      "no-restricted-imports": "off",
    },
  },
  {
    files: ["*.{js,mjs,ts}", "scripts/**/*.{js,mjs}", "tests/browser/**/*.{js,mjs}"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
