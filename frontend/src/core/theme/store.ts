// Colour theme and window transparency of one window, kept in the shared storage.
import { STORAGE_KEYS } from "../settings/keys";
import { clampTransparency, DEFAULT_TRANSPARENCY, parseTheme, parseTransparency, readTheme, readTransparency, type ThemeName } from "../settings/readers";
import { browserStorage, type SettingsStorage } from "../settings/storage";
import { Store } from "../state/store";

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

export class ThemeStore extends Store<ThemeState> {
  private readonly storage: SettingsStorage;
  private readonly root: () => HTMLElement | null;
  private readonly darkQuery: () => MediaQueryList | null;
  private offSystem: (() => void) | undefined;

  constructor(options: ThemeStoreOptions = {}) {
    const storage = options.storage ?? browserStorage;
    const darkQuery =
      options.darkQuery ?? (() => (typeof window !== "undefined" && window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null));
    super({ theme: readTheme(storage), transparency: readTransparency(storage), isSystemThemeDark: darkQuery()?.matches ?? false });
    this.storage = storage;
    this.darkQuery = darkQuery;
    this.root = options.root ?? (() => (typeof document === "undefined" ? null : document.documentElement));
  }

  // The page follows the state before anyone hears of the change.
  protected override notify(): void {
    this.applyTheme();
    this.applyTransparency();
    super.notify();
  }

  /** Applies what is stored now and follows other windows' changes. */
  override start(): void {
    this.applyTheme();
    this.applyTransparency();
    this.onStop(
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

  override stop(): void {
    super.stop();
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
      const onChange = () => this.update({ isSystemThemeDark: query.matches });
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
