// Bundled by the page-test harness and injected before the page's scripts.
import { FakeHost } from "../../src/core/host/fake";

declare global {
  interface Window {
    __FAKE_CONFIG__?: {
      label?: string;
      answers?: Record<string, { error: string } | { value: unknown }>;
      keychain?: Record<string, string>;
      keyringLocked?: boolean;
      startedAt?: number;
      sql?: boolean;
    };
    __FAKE__?: FakeHost;
    __halvoraSql?: (cmd: string, args: Record<string, unknown>) => Promise<{ ok: true; value: unknown } | { ok: false; error: string }>;
  }
}

const config = window.__FAKE_CONFIG__ ?? {};
const fake = new FakeHost({ label: config.label, handlers: config.answers, keychain: config.keychain, keyringLocked: config.keyringLocked, startedAt: config.startedAt });
if (config.sql) {
  // Real SQLite on the test runner's side (see harness.mjs).
  for (const cmd of ["load", "select", "execute", "close", "batch"]) {
    fake.on(`plugin:sql|${cmd}`, async (args) => {
      const r = await window.__halvoraSql!(cmd, args);
      if (!r.ok) throw new Error(r.error);
      return r.value;
    });
  }
  for (const [name, answer] of Object.entries(config.answers ?? {})) fake.on(name, answer);
}
fake.install();
window.__FAKE__ = fake;
