import { keychain } from "../../core/host";
import { Store } from "../../core/state/store";
import { INTEGRATION_TOKEN_KEYS, integrationsRepository, type Integration, type IntegrationsRepository } from "./repository";
import { errorText } from "../../core/errorText";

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

  async refresh(): Promise<void> {
    this.update({ isLoading: true });
    try {
      this.update({ integrations: await this.repository.listIntegrations() });
    } catch (e) {
      console.error("Error fetching integrations:", e);
      this.update({ error: errorText(e, "Failed to fetch integrations") });
    } finally {
      this.update({ isLoading: false });
    }
  }

  async connect(id: string, metadata: Record<string, unknown> | null, tokenKey: string): Promise<Integration> {
    this.update({ isSaving: true });
    try {
      const row = await this.repository.connectIntegration(id, metadata, tokenKey);
      await this.refresh();
      return row;
    } catch (e) {
      console.error(`Error connecting integration ${id}:`, e);
      this.update({ error: errorText(e, `Failed to connect ${id}`) });
      throw e;
    } finally {
      this.update({ isSaving: false });
    }
  }

  async disconnect(id: string): Promise<void> {
    this.update({ isSaving: true });
    try {
      await this.repository.disconnectIntegration(id);
      await this.refresh();
    } catch (e) {
      console.error(`Error disconnecting integration ${id}:`, e);
      this.update({ error: errorText(e, `Failed to disconnect ${id}`) });
      throw e;
    } finally {
      this.update({ isSaving: false });
    }
  }

  async markSynced(id: string): Promise<void> {
    try {
      await this.repository.markIntegrationSynced(id);
      await this.refresh();
    } catch (e) {
      console.error(`Error marking integration ${id} as synced:`, e);
    }
  }

  /** The tile's Connect: a token from the service's sign-in, into the credential store, then the row. */
  async connectTile(id: string): Promise<void> {
    this.update({ busyId: id, tileError: null });
    const tokenKey = INTEGRATION_TOKEN_KEYS[id];
    try {
      if (!tokenKey) throw new Error(`Unknown integration: ${id}`);
      const { token, metadata } = await this.signIn(id);
      await this.vault.save(tokenKey, token);
      await this.connect(id, metadata, tokenKey);
    } catch (e) {
      console.error(`Failed to connect ${id}:`, e);
      this.update({ tileError: { id, message: errorText(e, `Failed to connect ${id}`) } });
    } finally {
      this.update({ busyId: null });
    }
  }

  async disconnectTile(id: string): Promise<void> {
    this.update({ busyId: id, tileError: null });
    const tokenKey = this.getById(id)?.keychain_key ?? INTEGRATION_TOKEN_KEYS[id];
    try {
      if (tokenKey) await this.vault.remove(tokenKey).catch(() => {});
      await this.disconnect(id);
    } catch (e) {
      console.error(`Failed to disconnect ${id}:`, e);
      this.update({ tileError: { id, message: errorText(e, `Failed to disconnect ${id}`) } });
    } finally {
      this.update({ busyId: null });
    }
  }
}
