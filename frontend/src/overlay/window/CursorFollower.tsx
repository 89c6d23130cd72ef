// Draws the pointer as a dot that follows the mouse, where the system pointer is hidden over the page.
import { MousePointer2 } from "lucide-react";
import { useEffect, useRef } from "react";
import { Timers } from "../../core/state/timers";

export function CursorFollower() {
  const dot = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = dot.current;
    if (!el) return;
    let x = 0;
    let y = 0;
    let tracking = false;
    const timers = new Timers();
    const step = () => {
      if (tracking) el.style.transform = `translate3d(${x}px, ${y}px, 0)`;
      timers.frame(step);
    };
    const onMove = (e: MouseEvent) => {
      x = e.clientX;
      y = e.clientY;
      if (!tracking) {
        tracking = true;
        el.style.opacity = "1";
      }
    };
    const hide = () => {
      tracking = false;
      el.style.opacity = "0";
    };
    timers.frame(step);
    window.addEventListener("mousemove", onMove, { passive: true });
    document.addEventListener("mouseleave", hide);
    window.addEventListener("blur", hide);
    return () => {
      timers.cancelAll();
      window.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseleave", hide);
      window.removeEventListener("blur", hide);
    };
  }, []);
  return (
    <div
      ref={dot}
      data-cursor-follower=""
      className="pointer-events-none fixed top-0 left-0 z-[9999] opacity-0 transition-opacity duration-100 ease-out will-change-transform"
    >
      <MousePointer2 className="size-5 fill-secondary text-primary drop-shadow" />
    </div>
  );
}
