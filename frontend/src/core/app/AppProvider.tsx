import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { useSelector } from "../state/hooks";
import { AppStore, type AppState } from "./store";

// The context holds the store only: each view subscribes to the slice it reads, so a change of
// one setting re-renders only the views that show it.
const AppContext = createContext<AppStore | null>(null);

export function AppProvider({ children, store: given }: { children: ReactNode; store?: AppStore }) {
  const [store] = useState(() => given ?? new AppStore());
  useEffect(() => {
    void store.start();
    return () => store.stop();
  }, [store]);
  return <AppContext.Provider value={store}>{children}</AppContext.Provider>;
}

/** The window's settings store, for its actions and for controllers that read it when they need it. */
export function useAppStore(): AppStore {
  const store = useContext(AppContext);
  if (!store) throw new Error("useApp must be used within a AppProvider");
  return store;
}

/** One setting (or a value held in the settings); the caller re-renders when it changes. */
export function useApp<T>(select: (state: AppState) => T): T {
  return useSelector(useAppStore(), select);
}
