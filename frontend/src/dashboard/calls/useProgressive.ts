import { useEffect, useState } from "react";
import { Timers } from "../../core/state/timers";

/**
 * How many rows of a long list to draw now: `first` at once, then `step` more each animation frame,
 * so the page paints its top quickly and the rest follows without holding the first frame.
 */
export function useProgressive(total: number, first = 40, step = 40): number {
  const [count, setCount] = useState(first);
  useEffect(() => {
    if (count >= total) return;
    const timers = new Timers();
    timers.frame(() => setCount((c) => c + step));
    return () => timers.cancelAll();
  }, [count, total, step]);
  return Math.min(count, total);
}
