// The page of each selection window: dims its monitor and hands the dragged rectangle to the back end.
import { MousePointer2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { capture, windows } from "../core/host/commands";
import { bigEnough, spanned, toPhysical, type Point, type Rect } from "./selection/geometry";


/** The frozen picture of this monitor that the back end serves while the selection lasts. */
function backdropPath(): string | null {
  const path = new URLSearchParams(window.location.search).get("backdrop");
  return path && /^\/capture\/[\w./-]+\.png$/.test(path) && !path.includes("..") ? path : null;
}

function stop(e: { preventDefault(): void; stopPropagation(): void }) {
  e.preventDefault();
  e.stopPropagation();
}

export function SelectionOverlay({ monitorIndex }: { monitorIndex: number }) {
  const selecting = useRef(false);
  const start = useRef<Point>({ x: 0, y: 0 });
  const [rect, setRect] = useState<Rect & { shown: boolean }>({ left: 0, top: 0, width: 0, height: 0, shown: false });
  const [backdrop] = useState(backdropPath);
  const [pointer, setPointer] = useState<Point & { shown: boolean }>({ x: 0, y: 0, shown: false });

  const cancel = useCallback(() => {
    selecting.current = false;
    capture.closeOverlayWindow("User cancelled").catch(() => {});
  }, []);

  const send = useCallback(
    async (r: Rect) => {
      try {
        await capture.captureSelectedArea(toPhysical(r, window.devicePixelRatio), monitorIndex);
      } catch {
        // The back end keeps the picture: the page stays and a new drag may start.
        console.error("Error capturing selected area");
      }
    },
    [monitorIndex],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" && e.keyCode !== 27) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      cancel();
    };
    const targets: EventTarget[] = [window, document, document.body];
    for (const t of targets) t.addEventListener("keydown", onKey as EventListener, true);
    // The window holds the keys pressed since it appeared until the page listens: an Escape
    // pressed before then is handed over now.
    windows.pageTakesKeys().catch((e: unknown) => console.error("Failed to take the held keys:", e));
    return () => {
      for (const t of targets) t.removeEventListener("keydown", onKey as EventListener, true);
    };
  }, [cancel]);

  const onMouseDown = (e: ReactMouseEvent) => {
    const p = { x: e.clientX, y: e.clientY };
    selecting.current = true;
    start.current = p;
    setPointer((old) => ({ ...p, shown: old.shown }));
    setRect({ left: p.x, top: p.y, width: 0, height: 0, shown: true });
    stop(e);
  };

  const onMouseMove = (e: ReactMouseEvent) => {
    const p = { x: e.clientX, y: e.clientY };
    setPointer({ ...p, shown: true });
    if (!selecting.current) return;
    setRect({ ...spanned(start.current, p), shown: true });
    stop(e);
  };

  const onMouseUp = (e: ReactMouseEvent) => {
    const p = { x: e.clientX, y: e.clientY };
    setPointer((old) => ({ ...p, shown: old.shown }));
    if (!selecting.current) return;
    selecting.current = false;
    const r = spanned(start.current, p);
    stop(e);
    if (bigEnough(r)) void send(r);
    else cancel();
  };

  const box = { left: rect.left, top: rect.top, width: rect.width, height: rect.height, display: rect.shown ? "block" : "none" };
  const corners = "rounded-[24px] rounded-br-none";
  return (
    <div
      data-view="SelectionOverlay"
      data-monitor={monitorIndex}
      className="fixed inset-0 h-screen w-screen cursor-none overflow-hidden select-none"
      onMouseDown={onMouseDown}
      onMouseMove={onMouseMove}
      onMouseUp={onMouseUp}
    >
      {backdrop && <img src={backdrop} alt="" draggable={false} className="pointer-events-none absolute inset-0 h-full w-full" />}
      <div className="pointer-events-none absolute inset-0" style={{ background: "rgba(15, 23, 42, 0.35)", backdropFilter: "blur(2px)" }} />
      <div
        data-selection-rect=""
        className={`pointer-events-none absolute border-2 ${corners}`}
        style={{ ...box, borderColor: "oklch(98% .02 290)", background: "color-mix(in oklch, oklch(55% .25 290) 10%, transparent)" }}
      />
      <div
        className={`pointer-events-none absolute ${corners}`}
        style={{ ...box, border: "0.5px solid black", background: "color-mix(in oklch, oklch(55% .25 290) 5%, transparent)" }}
      />
      <div
        className="pointer-events-none absolute top-5 left-1/2 z-10 -translate-x-1/2 rounded-[10px] px-6 py-3 font-sans text-[14px] text-white shadow-2xl"
        style={{ background: "rgba(0, 0, 0, 0.7)" }}
      >
        <span className="font-semibold">Screen Capture:</span> Click and drag to select area · Press ESC to cancel
      </div>
      <button
        type="button"
        className="absolute top-5 right-5 z-10 cursor-none rounded-[10px] border-0 bg-[oklch(63.7%_.237_25.331)] px-5 py-2.5 text-[14px] font-semibold text-white hover:bg-[oklch(57.7%_.245_27.325)]"
        onMouseDown={(e) => {
          stop(e);
          cancel();
        }}
        onClick={cancel}
      >
        Cancel (ESC)
      </button>
      <div
        data-drawn-pointer=""
        className="pointer-events-none absolute z-20 transition-opacity duration-100"
        style={{ left: pointer.x - 2, top: pointer.y - 2, opacity: pointer.shown ? 1 : 0 }}
      >
        <MousePointer2 className="size-5 drop-shadow" style={{ fill: "oklch(96% .03 290)", color: "oklch(55% .25 290)" }} />
      </div>
    </div>
  );
}
