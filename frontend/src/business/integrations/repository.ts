// The integrations table. Tokens never live here: a row names the credential-store key only.
import { getDatabase } from "../../core/data/db";
import type { Database } from "../../core/host";

type Db = Pick<Database, "select" | "execute">;

export interface Integration {
  id: string;
  display_name: string;
  isConnected: boolean;
  metadata: Record<string, unknown> | null;
  keychain_key: string | null;
  connected_at: number | null;
  last_synced_at: number | null;
  created_at: number;
  updated_at: number;
}

export const INTEGRATION_TOKEN_KEYS: Readonly<Record<string, string>> = Object.freeze({
  hubspot: "pitchguide_hubspot_token",
  salesforce: "pitchguide_salesforce_token",
  gmail: "pitchguide_gmail_token",
  outlook: "pitchguide_outlook_token",
  pipedrive: "pitchguide_pipedrive_token",
});

const ICONS: Record<string, string> = { hubspot: "🟠", salesforce: "☁️", gmail: "📧", outlook: "💙", pipedrive: "🟢" };
export const integrationIcon = (id: string) => ICONS[id] ?? "🔗";

const numOrNull = (v: unknown) => (v === null || v === undefined ? null : Number(v));

function readMetadata(id: string, v: unknown): Record<string, unknown> | null {
  if (typeof v !== "string" || !v) return null;
  try {
    const parsed: unknown = JSON.parse(v);
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
  } catch {
    console.error(`Failed to parse metadata for integration ${id}`);
    return null;
  }
}

function toIntegration(r: Record<string, unknown>): Integration {
  const id = String(r.id ?? "");
  return {
    id,
    display_name: String(r.display_name ?? ""),
    isConnected: Number(r.is_connected) === 1,
    metadata: readMetadata(id, r.metadata),
    keychain_key: typeof r.keychain_key === "string" ? r.keychain_key : null,
    connected_at: numOrNull(r.connected_at),
    last_synced_at: numOrNull(r.last_synced_at),
    created_at: Number(r.created_at) || 0,
    updated_at: Number(r.updated_at) || 0,
  };
}

async function logged<R>(message: string, run: () => Promise<R>): Promise<R> {
  try {
    return await run();
  } catch (e) {
    console.error(message, e);
    throw e;
  }
}

export function integrationsRepository(db: () => Promise<Db> = getDatabase, now: () => number = Date.now) {
  const get = (id: string) =>
    logged(`Failed to get integration ${id}:`, async () => {
      const rows = await (await db()).select("SELECT * FROM integrations WHERE id = ?", [id]);
      return rows[0] ? toIntegration(rows[0]) : undefined;
    });
  return {
    listIntegrations: () =>
      logged("Failed to get integrations:", async () => (await (await db()).select("SELECT * FROM integrations ORDER BY display_name ASC")).map(toIntegration)),
    getIntegration: get,
    connectIntegration: (id: string, metadata: Record<string, unknown> | null, tokenKey: string) =>
      logged(`Failed to connect integration ${id}:`, async () => {
        await (await db()).execute("UPDATE integrations SET is_connected = 1, metadata = ?, keychain_key = ?, connected_at = ? WHERE id = ?", [
          metadata ? JSON.stringify(metadata) : null,
          tokenKey,
          now(),
          id,
        ]);
        const row = await get(id);
        if (!row) throw new Error(`Integration not found after connect: ${id}`);
        return row;
      }),
    disconnectIntegration: (id: string) =>
      logged(`Failed to disconnect integration ${id}:`, async () => {
        await (await db()).execute(
          "UPDATE integrations SET is_connected = 0, metadata = NULL, keychain_key = NULL, connected_at = NULL, last_synced_at = NULL WHERE id = ?",
          [id],
        );
      }),
    markIntegrationSynced: (id: string) =>
      logged(`Failed to mark integration ${id} as synced:`, async () => {
        await (await db()).execute("UPDATE integrations SET last_synced_at = ? WHERE id = ?", [now(), id]);
      }),
  };
}

export type IntegrationsRepository = ReturnType<typeof integrationsRepository>;
