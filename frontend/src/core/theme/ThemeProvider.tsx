import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { useSelector } from "../state/hooks";
import { ThemeStore, type ThemeState } from "./store";

// The context holds the store only; views subscribe to what they show (see AppProvider).
const ThemeContext = createContext<ThemeStore | null>(null);

export function ThemeProvider({ children, store: given }: { children: ReactNode; store?: ThemeStore }) {
  const [store] = useState(() => {
    const s = given ?? new ThemeStore();
    // Applied before the first paint, so the window never flashes the wrong theme.
    s.start();
    return s;
  });
  useEffect(() => {
    store.stop();
    store.start();
    return () => store.stop();
  }, [store]);
  return <ThemeContext.Provider value={store}>{children}</ThemeContext.Provider>;
}

/** The window's theme store, for its actions. */
export function useThemeStore(): ThemeStore {
  const store = useContext(ThemeContext);
  if (!store) throw new Error("useTheme must be used within a ThemeProvider");
  return store;
}

/** One value of the theme state; the caller re-renders when it changes. */
export function useTheme<T>(select: (state: ThemeState) => T): T {
  return useSelector(useThemeStore(), select);
}
