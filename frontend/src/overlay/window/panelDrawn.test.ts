import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AskedHeight, COLLAPSED_HEIGHT, EXPANDED_HEIGHT } from "./WindowResizer";
import { PANEL_WAIT_LIMIT_MS, whenPanelDrawn } from "./panelDrawn";

// A window whose frames the test runs one at a time.
function fakeWindow(height: number) {
  let callbacks = new Map<number, FrameRequestCallback>();
  let next = 0;
  return {
    innerHeight: height,
    requestAnimationFrame(cb: FrameRequestCallback) {
      callbacks.set(++next, cb);
      return next;
    },
    cancelAnimationFrame(id: number) {
      callbacks.delete(id);
    },
    frame() {
      const run = callbacks;
      callbacks = new Map();
      for (const cb of run.values()) cb(0);
    },
    get pending() {
      return callbacks.size;
    },
  };
}

// A panel element as far as the wait looks at it: laid out (one box) or not (display none).
const panelBox = (laidOut: boolean) => ({ getClientRects: () => ({ length: laidOut ? 1 : 0 }) }) as unknown as Element;

function tracked(p: Promise<void>) {
  const state = { done: false };
  void p.then(() => (state.done = true));
  return state;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("whenPanelDrawn", () => {
  it.each([
    ["grown", EXPANDED_HEIGHT],
    ["kept at its own height by a tiling window manager", 400],
  ])("a panel open before, in a window %s, is drawn already", async (_case, height) => {
    const win = fakeWindow(height);
    const wait = tracked(whenPanelDrawn(() => panelBox(true), { win }));
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.done).toBe(true);
    expect(win.pending).toBe(0);
  });

  it("an opening panel is drawn one frame after the first frame that has it in the grown window", async () => {
    const win = fakeWindow(COLLAPSED_HEIGHT);
    let panel: Element | null = null;
    const wait = tracked(whenPanelDrawn(() => panel, { win }));
    // The panel mounts while the window is still short, then the window grows.
    win.frame();
    panel = panelBox(true);
    win.frame();
    win.innerHeight = EXPANDED_HEIGHT;
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.done).toBe(false);
    win.frame(); // laid out and drawn in this frame
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.done).toBe(false);
    win.frame();
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.done).toBe(true);
    expect(win.pending).toBe(0);
  });

  it.each([
    ["the window never grows", COLLAPSED_HEIGHT, true],
    ["the panel stays put away (display none)", EXPANDED_HEIGHT, false],
  ])("waits no longer than its limit when %s", async (_case, height, laidOut) => {
    const win = fakeWindow(height);
    const wait = tracked(whenPanelDrawn(() => panelBox(laidOut), { win }));
    for (let i = 0; i < 5; i++) win.frame();
    await vi.advanceTimersByTimeAsync(PANEL_WAIT_LIMIT_MS - 1);
    expect(wait.done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(wait.done).toBe(true);
    expect(win.pending).toBe(0);
  });

  it("waits for nothing while the bar is hidden, and stops waiting when it is hidden meanwhile", async () => {
    const win = fakeWindow(COLLAPSED_HEIGHT);
    let hidden = true;
    const atOnce = tracked(whenPanelDrawn(() => null, { win, putAway: () => hidden }));
    await vi.advanceTimersByTimeAsync(0);
    expect(atOnce.done).toBe(true);
    hidden = false;
    const meanwhile = tracked(whenPanelDrawn(() => null, { win, putAway: () => hidden }));
    win.frame();
    hidden = true;
    win.frame();
    await vi.advanceTimersByTimeAsync(0);
    expect(meanwhile.done).toBe(true);
    expect(win.pending).toBe(0);
  });
});

describe("AskedHeight", () => {
  it("takes the viewport's full height for the grown window only once a collapse on its way has landed", () => {
    const heights = new AskedHeight();
    const win = { innerHeight: EXPANDED_HEIGHT, addEventListener: () => {} };
    expect(heights.grown(EXPANDED_HEIGHT)).toBe(true); // nothing asked yet
    heights.ask(EXPANDED_HEIGHT, win);
    expect(heights.grown(EXPANDED_HEIGHT)).toBe(true);
    // A panel closes and the next opens before the window has shrunk.
    heights.ask(COLLAPSED_HEIGHT, win);
    heights.ask(EXPANDED_HEIGHT, win);
    expect(heights.grown(EXPANDED_HEIGHT)).toBe(false);
    heights.viewportChanged(COLLAPSED_HEIGHT);
    expect(heights.grown(COLLAPSED_HEIGHT)).toBe(false);
    heights.viewportChanged(EXPANDED_HEIGHT);
    expect(heights.grown(EXPANDED_HEIGHT)).toBe(true);
  });
});
