// Screenshots stay in the back end: the page holds a short reference where the picture's base64
// would be, shows the picture from its URL on the app origin, and the back end puts the bytes into
// the request that names it. Megabytes of base64 never cross the bridge.
import { capture } from "../host/commands";

const PREFIX = "held-image:";
const REFERENCE = /^held-image:([0-9a-f]{32})$/;

export const heldReference = (id: string): string => PREFIX + id;

/** The id of a reference, or null for base64 (a reference holds ":", which base64 never does). */
export function heldIdOf(data: string | null | undefined): string | null {
  const m = data ? REFERENCE.exec(data) : null;
  return m ? m[1] : null;
}

export const heldIdsIn = (images: readonly string[]): string[] => images.map(heldIdOf).filter((id): id is string => id !== null);

/**
 * What an `<img>` shows: for a held picture its preview (a few hundred pixels wide, like the
 * boxes that show it; decoding a whole 4K PNG costs more than taking it), else the data URL.
 */
export function imageSource(type: string, data: string): string {
  const id = heldIdOf(data);
  return id ? `/held/${id}.preview.png` : `data:${type};base64,${data}`;
}

/** The monitor under this window, kept by the back end: its reference and its base64 length. */
export async function takeHeldScreenshot(): Promise<{ data: string; size: number }> {
  const shot = await capture.captureToHeld();
  return { data: heldReference(shot.id), size: shot.size };
}

/** The back end may let the picture go; base64 and nothing are left alone. */
export function releaseHeld(data: string | null | undefined): void {
  const id = heldIdOf(data);
  if (id) capture.releaseHeldImage(id).catch((e) => console.error("Failed to release screenshot:", e));
}

/** Releases each held picture once `held` of the store's state no longer lists it. */
export function releaseWhenDropped<S>(store: { getState(): S; subscribe(listener: () => void): () => void }, held: (state: S) => readonly string[]): () => void {
  const of = (s: S) => new Set(held(s).filter((d) => heldIdOf(d) !== null));
  let before = of(store.getState());
  return store.subscribe(() => {
    const now = of(store.getState());
    for (const d of before) if (!now.has(d)) releaseHeld(d);
    before = now;
  });
}
