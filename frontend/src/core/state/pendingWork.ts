// Work a view has under way that the program's end must not cut off: a question whose answer is
// still coming counts from the moment it is sent until its exchange is stored.

/** The pieces of work under way, each from its start until it settles. */
export class PendingWork {
  private readonly running = new Set<Promise<unknown>>();

  /** Counts `work` as pending until it settles; answers it unchanged. */
  track<T>(work: Promise<T>): Promise<T> {
    this.running.add(work);
    const done = () => void this.running.delete(work);
    work.then(done, done);
    return work;
  }

  /** Resolves once everything under way now has settled, however it ended; never rejects. */
  settled = async (): Promise<void> => {
    await Promise.allSettled([...this.running]);
  };
}
