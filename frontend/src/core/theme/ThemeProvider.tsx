import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { ThemeStore, type ThemeState } from "./store";
import type { ThemeName } from "../settings/readers";

export interface ThemeContextValue extends ThemeState {
  setTheme: (theme: ThemeName) => void;
  onSetTransparency: (value: number) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({ children, store: given }: { children: ReactNode; store?: ThemeStore }) {
  const [store] = useState(() => {
    const s = given ?? new ThemeStore();
    // Applied before the first paint, so the window never flashes the wrong theme.
    s.start();
    return s;
  });
  const state = useSyncExternalStore(store.subscribe, store.getState);
  useEffect(() => {
    store.stop();
    store.start();
    return () => store.stop();
  }, [store]);
  return <ThemeContext.Provider value={{ ...state, setTheme: store.setTheme, onSetTransparency: store.onSetTransparency }}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const ctx = useContext(ThemeContext);
  if (!ctx) throw new Error("useTheme must be used within a ThemeProvider");
  return ctx;
}
