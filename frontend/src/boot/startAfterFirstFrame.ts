// With the frame shown, the page's code waits for it to be painted (one frame), since
// evaluating that code holds every paint back for its length. The call list's early read
// answers within that wait or shortly after: when it finds no call, the frame's page area
// shows the empty list, and the code waits for that to be painted too. A window that does
// not paint (hidden) gets no frame callback, hence the timer.

export interface FrameClock {
  frame(fn: () => void): void;
  later(fn: () => void, ms: number): void;
}

export const browserClock: FrameClock = {
  frame: (fn) => void requestAnimationFrame(fn),
  later: (fn, ms) => void setTimeout(fn, ms),
};

/** How long the code waits, after the first paint, for the early read to say whether there is a call. */
export const NO_CALLS_WAIT_MS = 50;
/** When the code starts though no frame was painted. */
export const UNPAINTED_START_MS = 100;

/** Runs `start` once, as above; `noCallsShown` answers whether the empty list went up. */
export function startAfterFirstFrame(start: () => void, noCallsShown: Promise<boolean>, clock: FrameClock = browserClock): void {
  let started = false;
  const once = () => {
    if (started) return;
    started = true;
    start();
  };
  const afterPaint = (fn: () => void) => clock.frame(() => clock.later(fn, 0));
  let shown: boolean | undefined;
  noCallsShown.then(
    (v) => (shown = v),
    () => (shown = false),
  );
  afterPaint(() => {
    if (shown !== undefined) return shown ? afterPaint(once) : once();
    let waited = false;
    clock.later(() => {
      waited = true;
      once();
    }, NO_CALLS_WAIT_MS);
    noCallsShown.then(
      (v) => !waited && (v ? afterPaint(once) : once()),
      () => once(),
    );
  });
  clock.later(once, UNPAINTED_START_MS);
}
