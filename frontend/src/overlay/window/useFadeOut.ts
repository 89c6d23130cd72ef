import { useEffect, useState } from "react";
import { Timers } from "../../core/state/timers";

export const FADE_OUT_MS = 300;

/**
 * A part of the bar that fades out before it leaves the layout: `faded` turns on at once (the
 * opacity transition runs), `displayed` turns off when the fade is over. Shown again, it is back
 * at once.
 */
export function useFadeOut(hidden: boolean, ms: number = FADE_OUT_MS): { displayed: boolean; faded: boolean } {
  const [gone, setGone] = useState(hidden);
  useEffect(() => {
    if (!hidden) {
      setGone(false);
      return;
    }
    const timers = new Timers();
    timers.later(ms, () => setGone(true));
    return () => timers.cancelAll();
  }, [hidden, ms]);
  return { displayed: !(hidden && gone), faded: hidden };
}
