// Colour theme and window transparency of one window, kept in the shared storage.
import { STORAGE_KEYS } from "../settings/keys";
import { clampTransparency, DEFAULT_TRANSPARENCY, parseTheme, parseTransparency, readTheme, readTransparency, type ThemeName } from "../settings/readers";
import { browserStorage, type SettingsStorage } from "../settings/storage";

export interface ThemeState {
  theme: ThemeName;
  transparency: number;
  isSystemThemeDark: boolean;
}

export interface ThemeStoreOptions {
  storage?: SettingsStorage;
  root?: () => HTMLElement | null;
  /** The operating system's dark-scheme query. */
  darkQuery?: () => MediaQueryList | null;
}

export function opacityFor(transparency: number): string {
  return String((100 - clampTransparency(transparency)) / 100);
}

export function blurFor(transparency: number): string {
  return clampTransparency(transparency) > 0 ? "blur(12px)" : "none";
}

export class ThemeStore {
  private state: ThemeState;
  private readonly listeners = new Set<() => void>();
  private readonly storage: SettingsStorage;
  private readonly root: () => HTMLElement | null;
  private readonly darkQuery: () => MediaQueryList | null;
  private cleanups: (() => void)[] = [];
  private offSystem: (() => void) | undefined;

  constructor(options: ThemeStoreOptions = {}) {
    this.storage = options.storage ?? browserStorage;
    this.root = options.root ?? (() => (typeof document === "undefined" ? null : document.documentElement));
    this.darkQuery =
      options.darkQuery ?? (() => (typeof window !== "undefined" && window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null));
    this.state = {
      theme: readTheme(this.storage),
      transparency: readTransparency(this.storage),
      isSystemThemeDark: this.darkQuery()?.matches ?? false,
    };
  }

  getState = (): ThemeState => this.state;
  subscribe = (l: () => void): (() => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };

  private update(patch: Partial<ThemeState>): void {
    const next = { ...this.state, ...patch };
    if (next.theme === this.state.theme && next.transparency === this.state.transparency && next.isSystemThemeDark === this.state.isSystemThemeDark) return;
    const themeChanged = next.theme !== this.state.theme;
    this.state = next;
    if (themeChanged) this.applyTheme();
    this.applyTransparency();
    for (const l of [...this.listeners]) l();
  }

  /** Applies what is stored now and follows other windows' changes. */
  start(): void {
    this.applyTheme();
    this.applyTransparency();
    this.cleanups.push(
      this.storage.subscribe((key, value) => {
        if (value === null) return;
        if (key === STORAGE_KEYS.TRANSPARENCY) {
          const t = parseTransparency(value);
          this.update({ transparency: t ?? DEFAULT_TRANSPARENCY });
        } else if (key === STORAGE_KEYS.THEME) {
          const theme = parseTheme(value);
          if (theme) this.update({ theme });
        }
      }),
    );
  }

  stop(): void {
    for (const c of this.cleanups.splice(0)) c();
    this.offSystem?.();
    this.offSystem = undefined;
  }

  setTheme = (theme: ThemeName): void => {
    if (this.storage.getItem(STORAGE_KEYS.THEME) !== theme) this.storage.setItem(STORAGE_KEYS.THEME, theme);
    this.update({ theme });
  };

  onSetTransparency = (value: number): void => {
    const t = clampTransparency(value);
    if (this.storage.getItem(STORAGE_KEYS.TRANSPARENCY) !== String(t)) this.storage.setItem(STORAGE_KEYS.TRANSPARENCY, String(t));
    this.update({ transparency: t });
  };

  private applyTheme(): void {
    this.offSystem?.();
    this.offSystem = undefined;
    const root = this.root();
    const query = this.darkQuery();
    const isDark = query?.matches ?? false;
    if (isDark !== this.state.isSystemThemeDark) this.state = { ...this.state, isSystemThemeDark: isDark };
    if (root) {
      root.classList.remove("light", "dark");
      const resolved = this.state.theme === "system" ? (isDark ? "dark" : "light") : this.state.theme;
      root.classList.add(resolved);
    }
    if (this.state.theme === "system" && query) {
      const onChange = () => {
        this.state = { ...this.state, isSystemThemeDark: query.matches };
        this.applyTheme();
        for (const l of [...this.listeners]) l();
      };
      query.addEventListener("change", onChange);
      this.offSystem = () => query.removeEventListener("change", onChange);
    }
  }

  private applyTransparency(): void {
    const root = this.root();
    if (!root) return;
    root.style.setProperty("--opacity", opacityFor(this.state.transparency));
    root.style.setProperty("--backdrop-blur", blurFor(this.state.transparency));
  }
}
