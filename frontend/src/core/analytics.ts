// Page-side analytics over the analytics plugin. With an empty API key (the default) the client
// never starts and nothing is sent.
import { analyticsPlugin } from "./host";

let started: Promise<string | null> | undefined;

function start(): Promise<string | null> {
  started ??= (async () => {
    const config = await analyticsPlugin.getConfig();
    if (!config || !config.apiKey) return null;
    return await analyticsPlugin.getDistinctId();
  })().catch((e) => {
    started = undefined;
    throw e;
  });
  return started;
}

export async function trackEvent(event: string, properties: Record<string, unknown>): Promise<void> {
  try {
    const distinctId = await start();
    if (distinctId === null) return;
    await analyticsPlugin.capture(event, properties, distinctId);
  } catch (e) {
    // eslint-disable-next-line no-console -- analytics never fail what the user does
    console.debug("Analytics event failed:", e);
  }
}
