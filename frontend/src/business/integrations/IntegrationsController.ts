import { keychain } from "../../core/host";
import { Store } from "../../core/state/store";
import { INTEGRATION_TOKEN_KEYS, integrationsRepository, type Integration, type IntegrationsRepository } from "./repository";
import { attempt, followedBy, shown } from "../../core/state/attempt";

export interface IntegrationsState {
  integrations: Integration[];
  isLoading: boolean;
  isSaving: boolean;
  error: string | null;
  /** The tile an action is running on; one at a time. */
  busyId: string | null;
  /** The last failed tile action, shown on its tile. */
  tileError: { id: string; message: string } | null;
}

export interface TokenVault {
  save(key: string, token: string): Promise<unknown>;
  remove(key: string): Promise<unknown>;
}

/** Tokens live only in the operating system's credential store. */
export const keychainVault: TokenVault = { save: (k, t) => keychain.saveItem(k, t), remove: (k) => keychain.removeItem(k) };

/** How a service hands over its token. This build has no sign-in flow for any service. */
export type SignIn = (id: string) => Promise<{ token: string; metadata: Record<string, unknown> | null }>;

export const noSignIn: SignIn = async (id) => {
  throw new Error(`Signing in to ${id} is not available in this version yet.`);
};


export class IntegrationsController extends Store<IntegrationsState> {
  constructor(
    private readonly repository: IntegrationsRepository = integrationsRepository(),
    private readonly vault: TokenVault = keychainVault,
    private readonly signIn: SignIn = noSignIn,
  ) {
    super({ integrations: [], isLoading: true, isSaving: false, error: null, busyId: null, tileError: null });
  }

  get connectedIntegrations(): Integration[] {
    return this.state.integrations.filter((i) => i.isConnected);
  }

  getById(id: string): Integration | undefined {
    return this.state.integrations.find((i) => i.id === id);
  }

  override start(): void {
    void this.refresh();
  }

  clearError(): void {
    this.update({ error: null });
  }

  private readonly page = { show: (error: string) => this.update({ error }) };
  private readonly saving = { ...this.page, busy: (isSaving: boolean) => this.update({ isSaving }) };
  /** A tile action: one at a time, its failure shown on its tile. */
  private tile(id: string) {
    return { show: (message: string) => this.update({ tileError: { id, message } }), busy: (on: boolean) => this.update(on ? { busyId: id, tileError: null } : { busyId: null }) };
  }

  refresh(): Promise<void> {
    return attempt({ ...this.page, log: "Error fetching integrations:", text: "Failed to fetch integrations", busy: (isLoading) => this.update({ isLoading }) }, async () => {
      this.update({ integrations: await this.repository.listIntegrations() });
    }).catch(shown);
  }

  connect(id: string, metadata: Record<string, unknown> | null, tokenKey: string): Promise<Integration> {
    return attempt(
      { ...this.saving, log: `Error connecting integration ${id}:`, text: `Failed to connect ${id}` },
      followedBy(() => this.repository.connectIntegration(id, metadata, tokenKey), () => this.refresh()),
    );
  }

  disconnect(id: string): Promise<void> {
    return attempt(
      { ...this.saving, log: `Error disconnecting integration ${id}:`, text: `Failed to disconnect ${id}` },
      followedBy(() => this.repository.disconnectIntegration(id), () => this.refresh()),
    );
  }

  markSynced(id: string): Promise<void> {
    return attempt({ log: `Error marking integration ${id} as synced:` }, followedBy(() => this.repository.markIntegrationSynced(id), () => this.refresh())).catch(shown);
  }

  /** The tile's Connect: a token from the service's sign-in, into the credential store, then the row. */
  connectTile(id: string): Promise<void> {
    const tokenKey = INTEGRATION_TOKEN_KEYS[id];
    return attempt({ ...this.tile(id), log: `Failed to connect ${id}:`, text: `Failed to connect ${id}` }, async () => {
      if (!tokenKey) throw new Error(`Unknown integration: ${id}`);
      const { token, metadata } = await this.signIn(id);
      await this.vault.save(tokenKey, token);
      await this.connect(id, metadata, tokenKey);
    }).catch(shown);
  }

  disconnectTile(id: string): Promise<void> {
    const tokenKey = this.getById(id)?.keychain_key ?? INTEGRATION_TOKEN_KEYS[id];
    return attempt({ ...this.tile(id), log: `Failed to disconnect ${id}:`, text: `Failed to disconnect ${id}` }, async () => {
      if (tokenKey) await this.vault.remove(tokenKey).catch(() => {});
      await this.disconnect(id);
    }).catch(shown);
  }
}
