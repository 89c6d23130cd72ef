// Typed wrappers of the plugin commands the pages use.
import { invoke, listen, type HostEvent, type Unlisten } from "./bridge";
import { textToBase64, bytesToBase64 } from "./base64";

// --- sql ---
export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** One statement of a batch: its text and its positional values. */
export interface BatchStatement {
  query: string;
  values?: unknown[];
}

export class Database {
  private constructor(readonly path: string) {}
  static async load(path: string): Promise<Database> {
    const db = await invoke<string>("plugin:sql|load", { db: path });
    return new Database(typeof db === "string" && db ? db : path);
  }
  select<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
    return invoke<T[]>("plugin:sql|select", { db: this.path, query, values });
  }
  /** The rows as arrays of their values in column order: half the text of a long list of short rows. */
  selectArrays<T extends unknown[] = unknown[]>(query: string, values: unknown[] = []): Promise<T[]> {
    return invoke<T[]>("plugin:sql|select", { db: this.path, query, values, arrays: true });
  }
  execute(query: string, values: unknown[] = []): Promise<ExecuteResult> {
    return invoke<ExecuteResult>("plugin:sql|execute", { db: this.path, query, values });
  }
  /** Runs the statements in one transaction: every result in order, or a rejection with nothing applied. */
  batch(statements: BatchStatement[]): Promise<ExecuteResult[]> {
    return invoke<ExecuteResult[]>("plugin:sql|batch", {
      db: this.path,
      statements: statements.map((s) => ({ query: s.query, values: s.values ?? [] })),
    });
  }
  close(): Promise<boolean> {
    return invoke<boolean>("plugin:sql|close", { db: this.path });
  }
}

// --- fs ---
export const fs = {
  mkdir: (path: string, options: { recursive?: boolean; mode?: number } = {}) => invoke<null>("plugin:fs|mkdir", { path, options }),
  writeFile: (path: string, data: Uint8Array, options: { mode?: number } = {}) =>
    invoke<null>("plugin:fs|write_file", { path, data: bytesToBase64(data), options }),
  writeTextFile: (path: string, text: string) => invoke<null>("plugin:fs|write_file", { path, data: textToBase64(text), options: {} }),
  readTextFile: (path: string) => invoke<string>("plugin:fs|read_text_file", { path }),
  remove: (path: string) => invoke<null>("plugin:fs|remove", { path }),
};

// --- path ---
export type BaseDirectory = "AppData" | "AppConfig" | "AppLocalData" | "Home" | "Document" | "Download" | "Temp";
export const path = {
  resolveDirectory: (directory: BaseDirectory, sub?: string) =>
    invoke<string>("plugin:path|resolve_directory", sub === undefined ? { directory } : { directory, path: sub }),
  appDataDir: () => invoke<string>("plugin:path|resolve_directory", { directory: "AppData" }),
  join: (...paths: string[]) => invoke<string>("plugin:path|join", { paths }),
  resolve: (...paths: string[]) => invoke<string>("plugin:path|resolve", { paths }),
  normalize: (p: string) => invoke<string>("plugin:path|normalize", { path: p }),
  dirname: (p: string) => invoke<string>("plugin:path|dirname", { path: p }),
  extname: (p: string) => invoke<string>("plugin:path|extname", { path: p }),
  basename: (p: string, ext?: string) => invoke<string>("plugin:path|basename", ext === undefined ? { path: p } : { path: p, ext }),
  isAbsolute: (p: string) => invoke<boolean>("plugin:path|is_absolute", { path: p }),
};

// --- opener / shell ---
export const opener = {
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
  revealItemInDir: (p: string) => invoke<null>("plugin:opener|reveal_item_in_dir", { path: p }),
};
export const shell = {
  open: (p: string) => invoke<null>("plugin:shell|open", { path: p }),
};

// --- autostart ---
export const autostart = {
  enable: () => invoke<null>("plugin:autostart|enable"),
  disable: () => invoke<null>("plugin:autostart|disable"),
  isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
};

// --- updater ---
export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
  /** The page where a release can be downloaded by hand, when one is configured. */
  downloadPage?: string | null;
}
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

async function withProgress(cmd: string, onProgress?: (e: DownloadEvent) => void): Promise<void> {
  let off: Unlisten | undefined;
  if (onProgress) off = await listen<DownloadEvent>("updater://download-progress", (e: HostEvent<DownloadEvent>) => onProgress(e.payload));
  try {
    await invoke<null>(cmd);
  } finally {
    off?.();
  }
}
export const updater = {
  check: () => invoke<UpdateInfo | null>("plugin:updater|check"),
  download: (onProgress?: (e: DownloadEvent) => void) => withProgress("plugin:updater|download", onProgress),
  install: () => invoke<null>("plugin:updater|install"),
  downloadAndInstall: (onProgress?: (e: DownloadEvent) => void) => withProgress("plugin:updater|download_and_install", onProgress),
};

// --- keychain ---
export const keychain = {
  getItem: (key: string) => invoke<string | null>("plugin:keychain|get_item", { key }),
  /** Answers { keptInMemory: true } when the Secret Service did not take the item (none reachable, locked, any failure): held until Halvora closes, or until a later read or save finds the Secret Service taking it. */
  saveItem: (key: string, password: string) => invoke<{ keptInMemory?: boolean } | null>("plugin:keychain|save_item", { key, password }),
  removeItem: (key: string) => invoke<null>("plugin:keychain|remove_item", { key }),
  /** Writes the keys the shell holds in memory into the keyring if it takes keys now; answers what is still held. */
  keepHeldItems: () => invoke<{ held: string[]; takesKeys: boolean }>("plugin:keychain|keep_held_items", {}),
};

// --- analytics ---
export interface AnalyticsConfig {
  apiKey: string;
  apiHost: string;
  options?: Record<string, unknown>;
}
export const analyticsPlugin = {
  getConfig: () => invoke<AnalyticsConfig>("plugin:posthog|get_config"),
  getDistinctId: () => invoke<string>("plugin:posthog|get_distinct_id"),
  identify: (distinctId: string, properties?: Record<string, unknown>) => invoke<null>("plugin:posthog|identify", { distinctId, properties }),
  alias: (alias: string, distinctId?: string) => invoke<null>("plugin:posthog|alias", { alias, distinctId }),
  capture: (event: string, properties?: Record<string, unknown>, distinctId?: string) =>
    invoke<null>("plugin:posthog|capture", { event, properties, distinctId }),
  reset: () => invoke<null>("plugin:posthog|reset"),
};

// --- window ---
export interface Monitor {
  name: string | null;
  position: { x: number; y: number };
  size: { width: number; height: number };
  scaleFactor: number;
}
export const appWindow = {
  startDragging: () => invoke<null>("plugin:window|start_dragging"),
  scaleFactor: () => invoke<number>("plugin:window|scale_factor"),
  innerSize: () => invoke<{ width: number; height: number }>("plugin:window|inner_size"),
  outerPosition: () => invoke<{ x: number; y: number }>("plugin:window|outer_position"),
  isVisible: () => invoke<boolean>("plugin:window|is_visible"),
  currentMonitor: () => invoke<Monitor | null>("plugin:window|current_monitor"),
  primaryMonitor: () => invoke<Monitor | null>("plugin:window|primary_monitor"),
  availableMonitors: () => invoke<Monitor[]>("plugin:window|available_monitors"),
};

// --- events between pages ---
export const events = {
  emit: (event: string, payload?: unknown) => invoke<null>("plugin:event|emit", { event, payload }),
  emitTo: (target: string, event: string, payload?: unknown) => invoke<null>("plugin:event|emit_to", { target, event, payload }),
};
