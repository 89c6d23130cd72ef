// Lint for the front end. Its main job is keeping the host wrapper whole: only
// core/host talks to the bridge, and only core/settings/storage.ts touches web storage,
// so tests can swap one module for a fake and two windows stay in step.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const storageGlobals = ["localStorage", "sessionStorage"].map((name) => ({
  name,
  message: "Web storage goes through core/settings/storage.ts (StorageGroup), so windows and tests share one rule.",
}));

const storageMembers = ["localStorage", "sessionStorage"].map((property) => ({
  object: "window",
  property,
  message: "Web storage goes through core/settings/storage.ts (StorageGroup).",
}));

const bridgeGlobal = {
  selector: "MemberExpression[property.name='__HALVORA__']",
  message: "The bridge object is reached only through core/host.",
};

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
      "no-restricted-globals": ["error", ...storageGlobals],
      "no-restricted-properties": ["error", ...storageMembers],
      "no-restricted-syntax": ["error", bridgeGlobal],
      "no-restricted-imports": ["error", rawBridgeImports],
      // The console is for failures: anything else written there (a prompt, a history) can leave the
      // machine with an error report. A line that must stay says why where it is written.
      "no-console": ["error", { allow: ["warn", "error"] }],
      // Unused names are already errors in tsc (noUnusedLocals/Parameters); one report is enough.
      "@typescript-eslint/no-unused-vars": "off",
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
