// Bundled by the page-test harness and injected before the page's scripts.
import { FakeHost } from "../../src/core/host/fake";

declare global {
  interface Window {
    __FAKE_CONFIG__?: { label?: string; answers?: Record<string, { error: string } | { value: unknown }>; keychain?: Record<string, string> };
    __FAKE__?: FakeHost;
  }
}

const config = window.__FAKE_CONFIG__ ?? {};
const fake = new FakeHost({ label: config.label, handlers: config.answers, keychain: config.keychain });
fake.install();
window.__FAKE__ = fake;
