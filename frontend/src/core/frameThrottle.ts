/**
 * Runs `run` at most once per animation frame however often it is asked for. A page in the
 * background gets no frames: callers `flush` what is pending when they finish.
 */
export class FrameThrottle {
  private frame: number | undefined;

  constructor(private readonly run: () => void) {}

  /** Asks for a run in the next frame; asking again before it comes changes nothing. */
  request(): void {
    if (this.frame !== undefined) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = undefined;
      this.run();
    });
  }

  /** Runs a requested run now. */
  flush(): void {
    if (this.frame === undefined) return;
    this.cancel();
    this.run();
  }

  /** Drops a requested run. */
  cancel(): void {
    if (this.frame !== undefined) cancelAnimationFrame(this.frame);
    this.frame = undefined;
  }
}
