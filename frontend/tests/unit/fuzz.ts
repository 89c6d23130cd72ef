import fc, { type IProperty, type Parameters } from "fast-check";

/**
 * Settings for property-based fuzz tests (files named `*.fuzz.test.ts`).
 * In the ordinary suite a run is bounded and repeatable: a fixed seed and a fixed number
 * of runs. `scripts/fuzz.sh props SECONDS` sets HALVORA_FUZZ_SECONDS; each property then
 * runs with a fresh seed until that time is up (the seed is printed on a failure).
 */
export function fuzzParameters<T>(runs = 300): Parameters<T> {
  const seconds = Number(process.env.HALVORA_FUZZ_SECONDS ?? "");
  if (Number.isFinite(seconds) && seconds > 0) {
    return { numRuns: Number.MAX_SAFE_INTEGER, interruptAfterTimeLimit: seconds * 1000, markInterruptAsFailure: false };
  }
  return { seed: 20261217, numRuns: runs };
}

/** The test's own time-out when fuzzing for a set time, so vitest does not cut the run short. */
export function fuzzTimeout(): number {
  const seconds = Number(process.env.HALVORA_FUZZ_SECONDS ?? "");
  return Number.isFinite(seconds) && seconds > 0 ? seconds * 1000 + 60_000 : 30_000;
}

/**
 * A property's check as an asynchronous one that lets the event loop turn after each run: fuzzing
 * a synchronous property for a set time would keep the test worker from answering the runner,
 * which then reports the run as broken ("Timeout calling onTaskUpdate").
 */
export function turning<Args extends unknown[]>(check: (...args: Args) => unknown): (...args: Args) => Promise<void> {
  return async (...args) => {
    await check(...args);
    await new Promise<void>((resolve) => setImmediate(resolve));
  };
}

/**
 * Checks a property with `fuzzParameters()`. A timed run goes in slices of a second with a pause
 * between them: one synchronous run of a minute would keep the test worker from reporting to
 * vitest, which then fails the run.
 */
export async function fuzzAssert<Ts>(property: IProperty<Ts>, runs = 300): Promise<void> {
  const parameters = fuzzParameters<Ts>(runs);
  const limit = parameters.interruptAfterTimeLimit;
  if (limit === undefined) {
    fc.assert(property, parameters);
    return;
  }
  const end = Date.now() + limit;
  while (Date.now() < end) {
    fc.assert(property, { ...parameters, interruptAfterTimeLimit: Math.min(1000, end - Date.now()) });
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}
