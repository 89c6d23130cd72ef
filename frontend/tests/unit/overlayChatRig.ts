// The overlay chat's controller on the shared chat rig, with the host it expects: a monitor picture
// that the back end keeps and hands out by reference.
import { afterEach, beforeEach, vi } from "vitest";
import { readWholeJsonObject } from "../../src/core/engines/jsonAnswer";
import type { FakeHost } from "../../src/core/host/fake";
import { OverlayChatController } from "../../src/overlay/chat/OverlayChatController";
import type { ChatAppState, ChatItem, OverlayChatServices } from "../../src/overlay/chat/services";
import { chatRig } from "./chatRig";
import { installFake } from "./helpers";

const provider = { id: "p1", curl: "curl http://x", responseContentPath: "a", streaming: true };
export function appState(patch: Partial<ChatAppState> = {}): ChatAppState {
  return {
    systemPrompt: "Be helpful",
    allAiProviders: [provider],
    selectedAIProvider: { provider: "p1", variables: {} },
    screenshotConfiguration: { enabled: true, mode: "manual", autoPrompt: "Analyze this screenshot and provide insights" },
    supportsImages: true,
    ...patch,
  };
}

export function harness(app = appState()) {
  const rig = chatRig({}, { readWholeJsonObject });
  const services: OverlayChatServices = rig.services;
  const chat = new OverlayChatController(services, { getState: () => app });
  chat.start();
  return { chat, services, saved: rig.saved, requests: rig.requests, answer: rig.answer };
}

export type Harness = ReturnType<typeof harness>;

export const pieces = (...t: string[]): ChatItem[] => t.map((text) => ({ type: "piece", text }));

// The monitor picture stays in the back end; the page holds its reference.
export const HELD = "0123456789abcdef0123456789abcdef";
export const SHOT = `held-image:${HELD}`;

/** A fresh host for every test of the calling file; `host.fake` is the current one. */
export function withChatHost(): { readonly fake: FakeHost } {
  const host = { fake: undefined as unknown as FakeHost };
  beforeEach(() => {
    host.fake = installFake({ label: "main", handlers: { capture_to_held: () => ({ id: HELD, size: 7340032 }), start_screen_capture: () => null } });
    host.fake.held.add(HELD);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });
  return host;
}
