// The per-window settings store. A plain class: views read it through AppProvider's useApp.
import { app, autostart, beforeExit, secureStorage, windowLabel, windows } from "../host";
import { trackEvent } from "../analytics";
import { deepEqual } from "../equal";
import { getPlatform, platformText } from "../platform";
import { BUILT_IN_AI_PROVIDERS, BUILT_IN_STT_PROVIDERS } from "../providers/catalogue";
import { offeredProviders, readSavedCustomProviders, type ProviderKind, type SavedCustomProvider } from "../providers/custom";
import {
  createSelectionCodec,
  credentialStore,
  isSecretVariable,
  parseStoredSelection,
  storedPendingRemovals,
  type SecretStore,
  type SelectionCodec,
  type StoredSelection,
} from "../providers/secrets";
import { extractVariables } from "../curl/template";
import type { CurlProvider, ProviderSelection } from "../providers/types";
import { DEFAULT_SYSTEM_PROMPT, PENDING_KEY_REMOVALS_KEY, SELECTED_HOSTED_MODEL_KEY, STORAGE_KEYS } from "../settings/keys";
import {
  DEFAULT_CUSTOMIZABLE,
  DEFAULT_SCREENSHOT_CONFIG,
  DEFAULT_SELECTED_AUDIO_DEVICES,
  mergeCustomizable,
  readCustomizable,
  readHostedEnabled,
  readScreenshotConfig,
  readSelectedAudioDevices,
  readSupportsImages,
  type CursorType,
  type Customizable,
  type ScreenshotConfig,
  type SelectedAudioDevices,
} from "../settings/readers";
import { browserStorage, type SettingsStorage } from "../settings/storage";
import { Store } from "../state/store";
import { KEYRING_POLL_MS, KeyringWait, KINDS, NO_KEY_PLACES, placeKeys, type KeyPlaces } from "./keyringWait";
import { followAppIconEvents, WindowSettingsApplier } from "./windowSettings";

export interface AppState extends KeyPlaces {
  systemPrompt: string;
  customAiProviders: CurlProvider[];
  allAiProviders: CurlProvider[];
  selectedAIProvider: ProviderSelection;
  customSttProviders: CurlProvider[];
  allSttProviders: CurlProvider[];
  selectedSttProvider: ProviderSelection;
  /** Per kind, every stored custom provider, those whose template the parser now refuses included (with its text). */
  savedCustomProviders: Record<ProviderKind, SavedCustomProvider[]>;
  screenshotConfiguration: ScreenshotConfig;
  customizable: Customizable;
  HalvoraApiEnabled: boolean;
  selectedAudioDevices: SelectedAudioDevices;
  supportsImages: boolean;
}

const selectionKey = (kind: ProviderKind) => (kind === "AI" ? STORAGE_KEYS.SELECTED_AI_PROVIDER : STORAGE_KEYS.SELECTED_STT_PROVIDER);

const RELOAD_KEYS = new Set<string>([
  STORAGE_KEYS.CUSTOM_AI_PROVIDERS,
  STORAGE_KEYS.SELECTED_AI_PROVIDER,
  STORAGE_KEYS.CUSTOM_SPEECH_PROVIDERS,
  STORAGE_KEYS.SELECTED_STT_PROVIDER,
  STORAGE_KEYS.SYSTEM_PROMPT,
  STORAGE_KEYS.SCREENSHOT_CONFIG,
  STORAGE_KEYS.CUSTOMIZABLE,
  STORAGE_KEYS.SELECTED_AUDIO_DEVICES,
  // The hosted-mode flag decides which road the next request takes, so both windows follow it.
  STORAGE_KEYS.Halvora_API_ENABLED,
]);

export interface AppStoreOptions {
  storage?: SettingsStorage;
  label?: string;
  platform?: () => string;
  secrets?: SecretStore;
  /** Element whose "--cursor-type" the store sets; defaults to the page root. */
  root?: () => HTMLElement | null;
  /** How often a window waiting for the keyring asks the shell whether it is unlocked. */
  keyringPollMs?: number;
}

export class AppStore extends Store<AppState> {
  private readonly storage: SettingsStorage;
  private readonly label: string;
  private readonly platform: () => string;
  private readonly codec: SelectionCodec;
  private readonly root: () => HTMLElement | null;
  private running = false;
  private readonly windowSettings = new WindowSettingsApplier();
  private loadChain: Promise<void> = Promise.resolve();
  private loadQueued = false;
  private storedSelections: Partial<Record<ProviderKind, StoredSelection>> = {};
  private persistChain: Promise<void> = Promise.resolve();
  private imageCheck = 0;
  private readonly keyringPollMs: number;
  private readonly keyring: KeyringWait;

  constructor(options: AppStoreOptions = {}) {
    const storage = options.storage ?? browserStorage;
    super({
      systemPrompt: DEFAULT_SYSTEM_PROMPT,
      customAiProviders: [],
      allAiProviders: [...BUILT_IN_AI_PROVIDERS],
      selectedAIProvider: { provider: "", variables: {} },
      customSttProviders: [],
      allSttProviders: [...BUILT_IN_STT_PROVIDERS],
      selectedSttProvider: { provider: "", variables: {} },
      screenshotConfiguration: { ...DEFAULT_SCREENSHOT_CONFIG },
      customizable: mergeCustomizable(DEFAULT_CUSTOMIZABLE),
      HalvoraApiEnabled: readHostedEnabled(storage),
      selectedAudioDevices: readSelectedAudioDevices(storage) ?? structuredClone(DEFAULT_SELECTED_AUDIO_DEVICES),
      supportsImages: readSupportsImages(storage),
      savedCustomProviders: { AI: [], STT: [] },
      ...structuredClone(NO_KEY_PLACES),
    });
    this.keyringPollMs = options.keyringPollMs ?? KEYRING_POLL_MS;
    this.storage = storage;
    this.label = options.label ?? windowLabel();
    this.platform = options.platform ?? platformText;
    this.codec = createSelectionCodec(options.secrets ?? credentialStore, storedPendingRemovals(storage, PENDING_KEY_REMOVALS_KEY));
    this.root = options.root ?? (() => (typeof document === "undefined" ? null : document.documentElement));
    this.keyring = new KeyringWait({
      codec: this.codec,
      storage,
      places: () => this.state,
      selectionKey,
      afterWrites: (write) => (this.persistChain = this.persistChain.then(write)),
      remember: (kind, stored) => (this.storedSelections[kind] = stored),
      replaceKeys: () => {
        for (const kind of KINDS) {
          const selection = kind === "AI" ? this.state.selectedAIProvider : this.state.selectedSttProvider;
          if (selection.provider) this.update(this.noteSecrets({}, kind, selection.provider));
        }
      },
      reload: () => this.loadData(),
      resave: (kind) => this.persistSelection(kind),
    });
  }

  // Equal values keep their old identity, so nothing downstream re-runs for a no-op reload.
  protected override same(a: unknown, b: unknown): boolean {
    return deepEqual(a, b);
  }

  protected override update(patch: Partial<AppState>): void {
    const before = this.state.customizable;
    super.update(patch);
    if (before !== this.state.customizable) this.applyWindowSettings();
  }

  // --- lifecycle ---
  /** Runs the mount steps; answers when the first load and the first-run set-up are done. */
  override async start(): Promise<void> {
    if (this.running) return;
    this.running = true;
    this.onStop(this.storage.subscribe((key, value) => this.onStorage(key, value)));
    this.onStop(followAppIconEvents(() => readCustomizable(this.storage).value.appIcon.isVisible === false));
    const initialAutostart = this.state.customizable.autostart.isEnabled;
    // A key held for the run goes into the keyring before the program ends, if it is unlocked by then.
    this.onStop(beforeExit(() => this.keyring.beforeExit()));
    this.every(this.keyringPollMs, () => void this.keepHeldKeys(true));
    await this.loadData();
    void this.keyring.retryRemovals();
    void this.trackStart();
    this.applyWindowSettings();
    await this.firstRun(initialAutostart);
    await this.recomputeSupportsImages();
  }

  override stop(): void {
    this.running = false;
    super.stop();
  }

  private async trackStart(): Promise<void> {
    try {
      const version = await app.version();
      await trackEvent("app_started", { app_version: version, platform: this.platform() });
    } catch (e) {
      // eslint-disable-next-line no-console -- a side step that failed; nothing for the user to act on
      console.debug("Failed to track app start:", e);
    }
  }

  private async firstRun(enable: boolean): Promise<void> {
    if (this.storage.getItem(STORAGE_KEYS.AUTOSTART_INITIALIZED) !== null) return;
    try {
      if (enable) await autostart.enable();
      else await autostart.disable();
      this.storage.setItem(STORAGE_KEYS.AUTOSTART_INITIALIZED, "true");
    } catch (e) {
      // eslint-disable-next-line no-console -- a side step that failed; nothing for the user to act on
      console.debug("Autostart initialization skipped:", e);
    }
  }

  private applyWindowSettings(): void {
    if (!this.running) return;
    const c = this.state.customizable;
    this.windowSettings.apply({ visible: c.appIcon.isVisible, onTop: c.alwaysOnTop.isEnabled });
  }

  private onStorage(key: string | null, value: string | null): void {
    if (key === null) return;
    if (key === STORAGE_KEYS.SUPPORTS_IMAGES) {
      if (value !== null) this.update({ supportsImages: value === "true" });
      return;
    }
    if (RELOAD_KEYS.has(key)) void this.loadData();
  }

  // --- loading ---
  /** Re-reads the stored settings. Calls made while one is waiting to run share it. */
  loadData(): Promise<void> {
    if (this.loadQueued) return this.loadChain;
    this.loadQueued = true;
    this.loadChain = this.loadChain.then(() => {
      this.loadQueued = false;
      return this.doLoad();
    });
    return this.loadChain;
  }

  private async loadSelection(kind: ProviderKind, key: string): Promise<ProviderSelection | undefined> {
    const stored = parseStoredSelection(this.storage.getItem(key));
    if (!stored) return undefined;
    const { selection, rewrite } = await this.codec.load(kind, stored);
    if (rewrite) {
      const text = JSON.stringify(rewrite);
      if (this.storage.getItem(key) !== text) this.storage.setItem(key, text);
      this.storedSelections[kind] = rewrite;
    } else {
      this.storedSelections[kind] = stored;
    }
    return selection;
  }

  /** Adds to `patch` what the provider page says about the selection's keys, from what was last stored. */
  private noteSecrets(patch: Partial<AppState>, kind: ProviderKind, provider: string): Partial<AppState> {
    return Object.assign(patch, placeKeys(this.codec, { ...this.state, ...patch }, kind, provider, this.storedSelections[kind]));
  }

  /** Has the keys held for this run written into the keyring if it takes keys now (see `KeyringWait.keep`). */
  keepHeldKeys(reload: boolean): Promise<void> {
    return this.keyring.keep(reload);
  }

  private async doLoad(): Promise<void> {
    const patch: Partial<AppState> = {};
    const shot = readScreenshotConfig(this.storage);
    if (shot) patch.screenshotConfiguration = shot;

    const savedAi = readSavedCustomProviders(this.storage.getItem(STORAGE_KEYS.CUSTOM_AI_PROVIDERS), "AI");
    const savedStt = readSavedCustomProviders(this.storage.getItem(STORAGE_KEYS.CUSTOM_SPEECH_PROVIDERS), "STT");
    // A provider whose template no longer parses is not offered, but stays listed with the parser's text.
    const customAi = offeredProviders(savedAi);
    const customStt = offeredProviders(savedStt);
    patch.savedCustomProviders = { AI: savedAi, STT: savedStt };
    patch.customAiProviders = customAi;
    patch.allAiProviders = [...BUILT_IN_AI_PROVIDERS, ...customAi];
    patch.customSttProviders = customStt;
    patch.allSttProviders = [...BUILT_IN_STT_PROVIDERS, ...customStt];

    // Each kind on its own: one kind's failure never keeps the other from loading.
    try {
      const ai = await this.loadSelection("AI", STORAGE_KEYS.SELECTED_AI_PROVIDER);
      if (ai) this.noteSecrets(Object.assign(patch, { selectedAIProvider: ai }), "AI", ai.provider);
    } catch (e) {
      console.error("Failed to load provider selection:", e);
    }
    try {
      const stt = await this.loadSelection("STT", STORAGE_KEYS.SELECTED_STT_PROVIDER);
      if (stt) this.noteSecrets(Object.assign(patch, { selectedSttProvider: stt }), "STT", stt.provider);
    } catch (e) {
      console.error("Failed to load provider selection:", e);
    }

    const prompt = this.storage.getItem(STORAGE_KEYS.SYSTEM_PROMPT);
    if (prompt) patch.systemPrompt = prompt;

    const custom = readCustomizable(this.storage);
    patch.customizable = custom.value;
    this.applyCursor(custom.value.cursor.type);
    if (custom.absent || custom.lacksAutostart) {
      this.writeCustomizable(custom.value);
      if (custom.lacksAutostart) this.applyCursor(custom.value.cursor.type);
    }

    if (this.storage.getItem(STORAGE_KEYS.Halvora_API_ENABLED) !== null) patch.HalvoraApiEnabled = readHostedEnabled(this.storage);

    const devices = readSelectedAudioDevices(this.storage);
    if (devices) patch.selectedAudioDevices = devices;

    const before = this.state;
    this.update(patch);
    if (this.running && (before.selectedAIProvider.provider !== this.state.selectedAIProvider.provider || before.HalvoraApiEnabled !== this.state.HalvoraApiEnabled)) {
      await this.recomputeSupportsImages();
    }
  }

  // --- cursor ---
  cursorValue(type: CursorType): string {
    const p = this.platform().toLowerCase();
    const linux = !p.includes("mac") && !p.includes("win");
    if (linux || this.label === "dashboard") return "default";
    return type === "invisible" ? "none" : type;
  }

  private applyCursor(type: CursorType): void {
    const root = this.root();
    if (!root) return;
    try {
      root.style.setProperty("--cursor-type", this.cursorValue(type));
    } catch {
      root.style.setProperty("--cursor-type", "default");
    }
  }

  // --- customizable ---
  private writeCustomizable(value: Customizable): void {
    try {
      this.storage.setItem(STORAGE_KEYS.CUSTOMIZABLE, JSON.stringify(value));
    } catch (e) {
      console.error("Failed to save customizable state:", e);
    }
  }

  private writeGroup<K extends keyof Customizable>(group: K, value: Customizable[K]): Customizable {
    const current = readCustomizable(this.storage).value;
    const next = { ...current, [group]: value };
    this.writeCustomizable(next);
    return next;
  }

  toggleAppIconVisibility = async (visible: boolean): Promise<void> => {
    const next = this.writeGroup("appIcon", { isVisible: visible });
    this.update({ customizable: { ...this.state.customizable, appIcon: next.appIcon } });
    try {
      await windows.setAppIconVisibility(visible);
    } catch (e) {
      console.error("Failed to toggle app icon visibility:", e);
    }
    await this.loadData();
  }

  toggleAlwaysOnTop = async (enabled: boolean): Promise<void> => {
    const next = this.writeGroup("alwaysOnTop", { isEnabled: enabled });
    this.update({ customizable: { ...this.state.customizable, alwaysOnTop: next.alwaysOnTop } });
    try {
      await windows.setAlwaysOnTop(enabled);
    } catch (e) {
      console.error("Failed to toggle always on top:", e);
    }
    await this.loadData();
  }

  toggleAutostart = async (enabled: boolean): Promise<void> => {
    const previous = readCustomizable(this.storage).value.autostart.isEnabled;
    this.writeGroup("autostart", { isEnabled: enabled });
    this.update({ customizable: { ...this.state.customizable, autostart: { isEnabled: enabled } } });
    try {
      if (enabled) await autostart.enable();
      else await autostart.disable();
    } catch (e) {
      console.error("Failed to toggle autostart:", e);
      this.writeGroup("autostart", { isEnabled: previous });
      this.update({ customizable: { ...this.state.customizable, autostart: { isEnabled: previous } } });
    }
    await this.loadData();
  }

  setCursorType = async (type: CursorType): Promise<void> => {
    this.update({ customizable: { ...this.state.customizable, cursor: { type } } });
    this.applyCursor(type);
    this.writeGroup("cursor", { type });
    await this.loadData();
  }

  // --- simple setters ---
  setSystemPrompt = (text: string): void => this.update({ systemPrompt: text });
  setScreenshotConfiguration = (config: ScreenshotConfig): void => this.update({ screenshotConfiguration: config });
  setSelectedAudioDevices = (devices: SelectedAudioDevices): void => this.update({ selectedAudioDevices: devices });
  setSupportsImages = (flag: boolean): void => {
    this.update({ supportsImages: flag });
    this.storage.setItem(STORAGE_KEYS.SUPPORTS_IMAGES, String(flag));
  };

  setHalvoraApiEnabled = async (on: boolean): Promise<void> => {
    this.update({ HalvoraApiEnabled: on });
    this.storage.setItem(STORAGE_KEYS.Halvora_API_ENABLED, on ? "true" : "false");
    await this.recomputeSupportsImages();
    await this.loadData();
  }

  // --- provider selection ---
  onSetSelectedAIProvider = async (selection: ProviderSelection): Promise<void> => {
    if (selection.provider && !this.state.allAiProviders.some((p) => p.id === selection.provider)) {
      console.warn("Invalid AI provider ID: " + selection.provider);
      return;
    }
    const idChanged = selection.provider !== this.state.selectedAIProvider.provider;
    this.update({ selectedAIProvider: { provider: selection.provider, variables: { ...selection.variables } } });
    if (idChanged && !this.state.HalvoraApiEnabled) await this.recomputeSupportsImages();
    await this.persistSelection("AI");
  };

  onSetSelectedSttProvider = async (selection: ProviderSelection): Promise<void> => {
    if (selection.provider && !this.state.allSttProviders.some((p) => p.id === selection.provider)) {
      console.warn("Invalid STT provider ID: " + selection.provider);
      return;
    }
    this.update({ selectedSttProvider: { provider: selection.provider, variables: { ...selection.variables } } });
    await this.persistSelection("STT");
  };

  /**
   * After the user removed or edited a custom provider: the keys of the selection's secret
   * variables that its provider no longer asks for (every one, when the provider is gone) leave
   * the credential store, so none stays behind for a setting that no longer exists.
   */
  forgetRemovedSecrets = async (kind: ProviderKind): Promise<void> => {
    const member = kind === "AI" ? "selectedAIProvider" : "selectedSttProvider";
    const selection = this.state[member];
    if (!selection.provider) return;
    // A saved provider whose template no longer parses still asks for its keys: they stay for its repair.
    const provider =
      (kind === "AI" ? this.state.allAiProviders : this.state.allSttProviders).find((p) => p.id === selection.provider) ??
      this.state.savedCustomProviders[kind].find((s) => s.provider.id === selection.provider)?.provider;
    const asked = new Set(provider ? extractVariables(provider.curl).map((v) => v.key) : []);
    const stored = this.storedSelections[kind];
    const claimed = stored?.provider === selection.provider ? Object.keys(stored.secrets ?? {}) : [];
    const gone = [...new Set([...Object.keys(selection.variables), ...claimed])].filter((n) => isSecretVariable(n) && !asked.has(n));
    if (!gone.length) return;
    // Blanked, as the page's remove button does: the store then removes them from the credential store.
    const blanked = { ...selection.variables };
    for (const name of gone) blanked[name] = "";
    this.update({ [member]: { provider: selection.provider, variables: blanked } });
    await this.persistSelection(kind);
    const current = this.state[member];
    if (current.provider !== selection.provider) return;
    const kept = { ...current.variables };
    for (const name of gone) if (kept[name] === "") delete kept[name];
    this.update({ [member]: { provider: current.provider, variables: kept } });
  };

  private persistSelection(kind: ProviderKind): Promise<void> {
    const key = kind === "AI" ? STORAGE_KEYS.SELECTED_AI_PROVIDER : STORAGE_KEYS.SELECTED_STT_PROVIDER;
    this.persistChain = this.persistChain.then(async () => {
      const selection = kind === "AI" ? this.state.selectedAIProvider : this.state.selectedSttProvider;
      if (!selection.provider) return;
      try {
        // A key the credential store refuses stays out of the stored form and in memory only.
        const stored = await this.codec.store(kind, selection, this.storedSelections[kind]);
        const text = JSON.stringify(stored);
        this.storedSelections[kind] = stored;
        if (this.storage.getItem(key) !== text) this.storage.setItem(key, text);
        this.update(this.noteSecrets({}, kind, selection.provider));
      } catch (e) {
        console.error("Failed to save provider selection:", e);
      }
    });
    return this.persistChain;
  }

  // --- image support ---
  private async recomputeSupportsImages(): Promise<void> {
    const ticket = ++this.imageCheck;
    let supports: boolean;
    if (this.state.HalvoraApiEnabled) {
      supports = false;
      try {
        // Read as untyped: the file may hold anything (or answer null), and the check below says what is usable.
        const record: { [key: string]: unknown } = { ...(await secureStorage.get()) };
        const text = record[SELECTED_HOSTED_MODEL_KEY];
        if (typeof text === "string" && text) {
          const model = JSON.parse(text) as { modality?: unknown };
          supports = typeof model.modality === "string" && model.modality.includes("image");
        }
      } catch (e) {
        // eslint-disable-next-line no-console -- read as "no images"; nothing for the user to act on
        console.debug("Failed to check Halvora model image support:", e);
        supports = false;
      }
    } else {
      const found = this.state.allAiProviders.find((p) => p.id === this.state.selectedAIProvider.provider);
      supports = found ? found.curl.includes("{{IMAGE}}") : true;
    }
    if (ticket !== this.imageCheck) return;
    this.update({ supportsImages: supports });
    if (this.storage.getItem(STORAGE_KEYS.SUPPORTS_IMAGES) !== String(supports)) this.storage.setItem(STORAGE_KEYS.SUPPORTS_IMAGES, String(supports));
  }

  /** For views: whether the platform is one where the cursor rule acts. */
  get platformName(): string {
    return getPlatform();
  }
}
