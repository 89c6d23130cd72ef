// In-memory stand-in for the shell's bridge: records every call, answers from handlers, and lets a
// test emit events. Used by the unit tests and, bundled, by the page tests.
import type { HalvoraBridge, HostEvent } from "./bridge";
import { base64ToBytes, bytesToBase64 } from "./base64";

export interface FakeCall {
  name: string;
  args: Record<string, unknown>;
}

export type FakeHandler = (args: Record<string, unknown>, fake: FakeHost) => unknown;

export interface FakeHttpRequest {
  method: string;
  url: string;
  headers: [string, string][];
  body: Uint8Array | null;
}
export interface FakeHttpResponse {
  status?: number;
  statusText?: string;
  headers?: [string, string][];
  /** Body pieces, delivered one per read. */
  chunks?: (string | Uint8Array)[];
}

export interface FakeHostOptions {
  label?: string;
  handlers?: Record<string, FakeHandler | { error: string } | { value: unknown }>;
  keychain?: Record<string, string>;
  http?: (req: FakeHttpRequest) => FakeHttpResponse | Promise<FakeHttpResponse>;
}

interface PendingHttp {
  req: FakeHttpRequest;
  cancelled: boolean;
  chunks?: Uint8Array[];
}

export class FakeHost {
  label: string;
  readonly calls: FakeCall[] = [];
  readonly keychain: Map<string, string>;
  private handlers = new Map<string, FakeHandler>();
  private listeners = new Map<string, Map<number, (e: HostEvent) => void>>();
  private nextId = 1;
  private http?: FakeHostOptions["http"];
  private requests = new Map<number, PendingHttp>();
  readonly bridge: HalvoraBridge;

  constructor(options: FakeHostOptions = {}) {
    this.label = options.label ?? "dashboard";
    this.keychain = new Map(Object.entries(options.keychain ?? {}));
    this.http = options.http;
    this.installDefaults();
    for (const [name, h] of Object.entries(options.handlers ?? {})) this.on(name, h);
    const self = this;
    this.bridge = {
      get label() {
        return self.label;
      },
      invoke: (name, args = {}) => this.invoke(name, args),
      listen: (event, handler) => this.listen(event, handler),
    };
  }

  /** Replaces the answer of one command: a function, a fixed value or an error text. */
  on(name: string, h: FakeHandler | { error: string } | { value: unknown }): this {
    if (typeof h === "function") this.handlers.set(name, h);
    else if ("error" in h) this.handlers.set(name, () => Promise.reject(new Error(h.error)));
    else this.handlers.set(name, () => h.value);
    return this;
  }

  install(target: { __HALVORA__?: HalvoraBridge } = window): this {
    target.__HALVORA__ = this.bridge;
    return this;
  }

  callsTo(name: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  clearCalls(): void {
    this.calls.length = 0;
  }

  emit(event: string, payload?: unknown): void {
    const set = this.listeners.get(event);
    if (!set) return;
    for (const [id, handler] of [...set]) handler({ event, id, payload });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  private async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args });
    const h = this.handlers.get(name);
    if (!h) {
      if (name.startsWith("plugin:")) throw new Error(`Command ${name} is not available`);
      throw new Error(`Command ${name} not found`);
    }
    return await h(args, this);
  }

  private async listen(event: string, handler: (e: HostEvent) => void) {
    const id = this.nextId++;
    this.calls.push({ name: "plugin:event|listen", args: { event, handler: id } });
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Map()));
    set.set(id, handler);
    return async () => {
      this.calls.push({ name: "plugin:event|unlisten", args: { event, eventId: id } });
      this.listeners.get(event)?.delete(id);
    };
  }

  private installDefaults(): void {
    const str = (v: unknown) => String(v ?? "");
    const d: Record<string, FakeHandler> = {
      get_app_version: () => "0.1.9",
      "plugin:app|version": () => "0.1.9",
      "plugin:app|name": () => "Halvora",
      open_overlay: () => null,
      open_dashboard: () => null,
      exit_app: () => null,
      set_window_height: () => null,
      set_always_on_top: () => null,
      set_app_icon_visibility: () => null,
      update_shortcuts: () => null,
      secure_storage_get: () => ({ selected_Halvora_model: null }),
      secure_storage_save: () => null,
      secure_storage_remove: () => null,
      get_activity: () => ({ success: true, data: [], total_tokens_used: 0 }),
      "plugin:event|emit": (a) => {
        this.emit(str(a.event), a.payload);
        return null;
      },
      "plugin:keychain|get_item": (a) => this.keychain.get(str(a.key)) ?? null,
      "plugin:keychain|save_item": (a) => {
        this.keychain.set(str(a.key), str(a.password));
        return null;
      },
      "plugin:keychain|remove_item": (a) => {
        this.keychain.delete(str(a.key));
        return null;
      },
      "plugin:sql|load": (a) => a.db,
      "plugin:sql|select": () => [],
      "plugin:sql|execute": () => ({ rowsAffected: 0, lastInsertId: 0 }),
      "plugin:sql|close": () => true,
      "plugin:sql|batch": (a) => (Array.isArray(a.statements) ? a.statements : []).map(() => ({ rowsAffected: 0, lastInsertId: 0 })),
      "plugin:autostart|enable": () => null,
      "plugin:autostart|disable": () => null,
      "plugin:autostart|is_enabled": () => false,
      "plugin:posthog|get_config": () => ({ apiKey: "", apiHost: "", options: {} }),
      "plugin:posthog|get_distinct_id": () => "fake-machine",
      "plugin:posthog|capture": () => null,
      "plugin:window|start_dragging": () => null,
      "plugin:opener|open_url": () => null,
      "plugin:http|fetch": (a) => {
        const cfg = a.clientConfig as { method: string; url: string; headers: [string, string][]; data: string | null };
        const id = this.nextId++;
        this.requests.set(id, {
          req: { method: cfg.method, url: cfg.url, headers: cfg.headers, body: cfg.data ? base64ToBytes(cfg.data) : null },
          cancelled: false,
        });
        return id;
      },
      "plugin:http|fetch_send": async (a) => {
        const r = this.requests.get(Number(a.rid));
        if (!r) throw new Error("unknown request");
        if (!this.http) throw new Error("no http responder");
        const res = await this.http(r.req);
        r.chunks = (res.chunks ?? []).map((c) => (typeof c === "string" ? new TextEncoder().encode(c) : c));
        return { status: res.status ?? 200, statusText: res.statusText ?? "OK", url: r.req.url, headers: res.headers ?? [], rid: Number(a.rid) };
      },
      "plugin:http|fetch_read_body": (a) => {
        const r = this.requests.get(Number(a.rid));
        if (!r || r.cancelled) throw new Error("body cancelled");
        const next = r.chunks?.shift();
        return next ? { data: bytesToBase64(next), done: false } : { data: "", done: true };
      },
      "plugin:http|fetch_cancel": (a) => {
        const r = this.requests.get(Number(a.rid));
        if (r) r.cancelled = true;
        return null;
      },
      "plugin:http|fetch_cancel_body": (a) => {
        const r = this.requests.get(Number(a.rid));
        if (r) r.cancelled = true;
        return null;
      },
    };
    for (const [k, v] of Object.entries(d)) this.handlers.set(k, v);
  }

  /** Requests seen by the HTTP plugin, for assertions. */
  httpRequests(): (FakeHttpRequest & { cancelled: boolean })[] {
    return [...this.requests.values()].map((r) => ({ ...r.req, cancelled: r.cancelled }));
  }
}

export function createFakeHost(options?: FakeHostOptions): FakeHost {
  return new FakeHost(options);
}
