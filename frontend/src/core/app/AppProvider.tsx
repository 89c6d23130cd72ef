import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { AppStore, type AppState } from "./store";

export interface AppContextValue extends AppState {
  store: AppStore;
  setSystemPrompt: AppStore["setSystemPrompt"];
  onSetSelectedAIProvider: AppStore["onSetSelectedAIProvider"];
  onSetSelectedSttProvider: AppStore["onSetSelectedSttProvider"];
  setScreenshotConfiguration: AppStore["setScreenshotConfiguration"];
  toggleAppIconVisibility: (visible: boolean) => Promise<void>;
  toggleAlwaysOnTop: (enabled: boolean) => Promise<void>;
  toggleAutostart: (enabled: boolean) => Promise<void>;
  setCursorType: AppStore["setCursorType"];
  setHalvoraApiEnabled: (on: boolean) => Promise<void>;
  loadData: () => Promise<void>;
  setSelectedAudioDevices: AppStore["setSelectedAudioDevices"];
  setSupportsImages: AppStore["setSupportsImages"];
}

const AppContext = createContext<AppContextValue | null>(null);

export function AppProvider({ children, store: given }: { children: ReactNode; store?: AppStore }) {
  const [store] = useState(() => given ?? new AppStore());
  const state = useSyncExternalStore(store.subscribe, store.getState);
  useEffect(() => {
    void store.start();
    return () => store.stop();
  }, [store]);
  const [actions] = useState(() => ({
    store,
    setSystemPrompt: store.setSystemPrompt,
    onSetSelectedAIProvider: store.onSetSelectedAIProvider,
    onSetSelectedSttProvider: store.onSetSelectedSttProvider,
    setScreenshotConfiguration: store.setScreenshotConfiguration,
    toggleAppIconVisibility: (v: boolean) => store.toggleAppIconVisibility(v),
    toggleAlwaysOnTop: (v: boolean) => store.toggleAlwaysOnTop(v),
    toggleAutostart: (v: boolean) => store.toggleAutostart(v),
    setCursorType: (t: Parameters<AppStore["setCursorType"]>[0]) => store.setCursorType(t),
    setHalvoraApiEnabled: (v: boolean) => store.setHalvoraApiEnabled(v),
    loadData: () => store.loadData(),
    setSelectedAudioDevices: store.setSelectedAudioDevices,
    setSupportsImages: store.setSupportsImages,
  }));
  return <AppContext.Provider value={{ ...state, ...actions }}>{children}</AppContext.Provider>;
}

export function useApp(): AppContextValue {
  const ctx = useContext(AppContext);
  if (!ctx) throw new Error("useApp must be used within a AppProvider");
  return ctx;
}
