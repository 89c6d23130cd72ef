// The one owner of raw timers and animation frames: a store holds one, and so does any class or
// effect that needs time. Whatever it scheduled ends with its `cancelAll`.

export type Cancel = () => void;

export class Timers {
  private readonly timeouts = new Set<ReturnType<typeof setTimeout>>();
  private readonly intervals = new Set<ReturnType<typeof setInterval>>();
  private readonly frames = new Set<number>();

  /** Runs `fn` after `ms` unless cancelled first; the answer cancels it. */
  later(ms: number, fn: () => void): Cancel {
    const t = setTimeout(() => {
      this.timeouts.delete(t);
      fn();
    }, ms);
    this.timeouts.add(t);
    return () => {
      clearTimeout(t);
      this.timeouts.delete(t);
    };
  }

  /** Runs `fn` every `ms` until cancelled; the answer ends it sooner. */
  every(ms: number, fn: () => void): Cancel {
    const t = setInterval(fn, ms);
    this.intervals.add(t);
    return () => {
      clearInterval(t);
      this.intervals.delete(t);
    };
  }

  /** Runs `fn` before the next paint unless cancelled first; the answer cancels it. */
  frame(fn: () => void): Cancel {
    const id = requestAnimationFrame(() => {
      this.frames.delete(id);
      fn();
    });
    this.frames.add(id);
    return () => {
      cancelAnimationFrame(id);
      this.frames.delete(id);
    };
  }

  /** Drops everything pending. The owner stays usable: what is scheduled after runs as usual. */
  cancelAll(): void {
    for (const t of this.timeouts) clearTimeout(t);
    this.timeouts.clear();
    for (const t of this.intervals) clearInterval(t);
    this.intervals.clear();
    for (const id of this.frames) cancelAnimationFrame(id);
    this.frames.clear();
  }
}

/** A wait that ends by itself: a yield to the page inside one piece of work, or a one-off delay. */
export function pause(ms: number): Promise<void> {
  return new Promise((resolve) => new Timers().later(ms, resolve));
}
