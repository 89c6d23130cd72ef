import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

/**
 * Follows `value`, taking on at most one new value per animation frame. A value that comes while
 * no other was taken in this frame is shown at once, so a caller that already changes it once per
 * frame loses no frame here.
 */
export function useFrameThrottled<T>(value: T): T {
  const [shown, setShown] = useState(value);
  const latest = useRef(value);
  const shownRef = useRef(value);
  // The mount counts as this frame's value.
  const open = useRef(false);
  const frame = useRef<number | undefined>(undefined);

  const show = (v: T, sync: boolean) => {
    shownRef.current = v;
    if (sync) flushSync(() => setShown(v));
    else setShown(v);
  };
  const nextFrame = () => {
    frame.current = requestAnimationFrame(() => {
      frame.current = undefined;
      if (Object.is(latest.current, shownRef.current)) {
        open.current = true;
        return;
      }
      // Drawn in this frame, not after it.
      show(latest.current, true);
      nextFrame();
    });
  };

  useLayoutEffect(() => {
    latest.current = value;
    if (Object.is(value, shownRef.current)) return;
    if (open.current) {
      open.current = false;
      show(value, false);
      nextFrame();
    } else if (frame.current === undefined) {
      nextFrame();
    }
  });
  useEffect(() => {
    if (frame.current === undefined && !open.current) nextFrame();
    return () => {
      if (frame.current !== undefined) cancelAnimationFrame(frame.current);
      frame.current = undefined;
    };
    // Mount and unmount only: later renders schedule their own frame above.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return shown;
}
