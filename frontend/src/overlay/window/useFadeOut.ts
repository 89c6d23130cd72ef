import { useEffect, useState } from "react";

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
    // eslint-disable-next-line no-restricted-globals -- the effect's clean-up clears it
    const t = setTimeout(() => setGone(true), ms);
    return () => clearTimeout(t);
  }, [hidden, ms]);
  return { displayed: !(hidden && gone), faded: hidden };
}
