// In-memory stand-in for the shell's bridge: records every call, answers from handlers, and lets a
// test emit events. Used by the unit tests and, bundled, by the page tests.
import type { HalvoraBridge, HostEvent } from "./bridge";
import { base64ToBytes, bytesToBase64 } from "./base64";
import { DEFAULT_VAD_CONFIG, type AudioDevice, type SecureStorage, type VadConfig } from "./commands";
import { errorText } from "../errorText";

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

/**
 * One `chat_stream_response` call. Its events go only to the window that started it, as in the
 * back end; after `cancel_chat_stream` nothing more is emitted.
 */
export interface FakeHostedStream {
  readonly args: Record<string, unknown>;
  readonly cancelled: boolean;
  readonly settled: boolean;
  /** Emits one `chat_stream_chunk`. */
  push(piece: string): void;
  /** Emits `chat_stream_complete` with the whole answer and settles the command with it. */
  complete(): void;
  /** Settles the command with an error text, without a completion event. */
  fail(message: string): void;
  /** Settles the command with the whole answer but emits no completion event (a lost event). */
  settleSilently(): void;
}

export const FAKE_CANCELLED_STREAM = "Chat stream cancelled";

export interface FakeHostOptions {
  label?: string;
  handlers?: Record<string, FakeHandler | { error: string } | { value: unknown }>;
  keychain?: Record<string, string>;
  /** The keyring starts locked (see `keyringLocked`). */
  keyringLocked?: boolean;
  http?: (req: FakeHttpRequest) => FakeHttpResponse | Promise<FakeHttpResponse>;
  /** Drives every hosted stream; without it a test drives them through `hostedStreams`. */
  hostedChat?: (stream: FakeHostedStream) => void | Promise<void>;
  storage?: Partial<SecureStorage>;
  /** The run's start as the bridge tells it; the fake's creation when absent. */
  startedAt?: number;
  outputDevices?: AudioDevice[];
  inputDevices?: AudioDevice[];
}

/** A hosted-chat driver that sends the pieces one per task, then completes. */
export function scriptedChat(pieces: string[]): (stream: FakeHostedStream) => Promise<void> {
  return async (stream) => {
    for (const piece of pieces) {
      await new Promise((r) => setTimeout(r, 0));
      if (stream.cancelled) return;
      stream.push(piece);
    }
    await new Promise((r) => setTimeout(r, 0));
    stream.complete();
  };
}

// A 1×1 transparent PNG.
const TINY_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

interface PendingHttp {
  req: FakeHttpRequest;
  cancelled: boolean;
  chunks?: Uint8Array[];
}

export class FakeHost {
  label: string;
  readonly calls: FakeCall[] = [];
  /** What the keyring holds: it outlasts a run. */
  readonly keychain: Map<string, string>;
  /** As the keychain plugin does with a locked keyring: saves are held in `heldKeys` for the run, reads of kept items fail. */
  keyringLocked = false;
  /** Keys the shell holds in its memory for this run because the keyring did not take them. */
  readonly heldKeys = new Map<string, string>();
  private handlers = new Map<string, FakeHandler>();
  private listeners = new Map<string, Map<number, (e: HostEvent) => void>>();
  private nextId = 1;
  private http?: FakeHostOptions["http"];
  private requests = new Map<number, PendingHttp>();
  private hostedChat?: FakeHostOptions["hostedChat"];
  /** Every hosted stream started in this window, oldest first. */
  readonly hostedStreams: FakeHostedStream[] = [];
  private streamCancels = new WeakMap<FakeHostedStream, () => void>();
  /** The settings file's record. */
  readonly storage: SecureStorage;
  vadConfig: VadConfig = { ...DEFAULT_VAD_CONFIG };
  capturing = false;
  /** Ids of the screenshots the fake back end holds (capture_to_held until release_held_image). */
  readonly held = new Set<string>();
  private heldCount = 0;
  readonly bridge: HalvoraBridge;
  startedAt: number;
  private pageWork = new Set<() => unknown>();

  constructor(options: FakeHostOptions = {}) {
    this.label = options.label ?? "dashboard";
    this.keychain = new Map(Object.entries(options.keychain ?? {}));
    this.keyringLocked = options.keyringLocked ?? false;
    this.http = options.http;
    this.hostedChat = options.hostedChat;
    this.storage = { selected_Halvora_model: null, ...options.storage };
    this.startedAt = options.startedAt ?? Date.now();
    this.installDefaults(options);
    for (const [name, h] of Object.entries(options.handlers ?? {})) this.on(name, h);
    // The bridge's label is a getter that must read the fake's current label.
    // eslint-disable-next-line @typescript-eslint/no-this-alias
    const self = this;
    this.bridge = {
      get label() {
        return self.label;
      },
      get startedAt() {
        return self.startedAt;
      },
      beforeExit: (work) => {
        this.pageWork.add(work);
        return () => this.pageWork.delete(work);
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

  /** The sound server went away during a capture: the back end ends it and tells the pages. */
  loseSoundServer(cause = "connection terminated"): void {
    if (!this.capturing) return;
    this.capturing = false;
    this.emit("audio-capture-error", { message: `System audio capture failed: ${cause}` });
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

  /** The running hosted stream of this window, if any. */
  runningHostedStream(): FakeHostedStream | undefined {
    return this.hostedStreams.find((s) => !s.settled);
  }

  private startHostedStream(args: Record<string, unknown>): Promise<string> {
    return new Promise<string>((resolve, reject) => {
      let answer = "";
      let cancelled = false;
      let settled = false;
      const settle = (ok: boolean, value: string) => {
        if (settled) return;
        settled = true;
        if (ok) resolve(value);
        else reject(new Error(value));
      };
      const stream: FakeHostedStream = {
        args,
        get cancelled() {
          return cancelled;
        },
        get settled() {
          return settled;
        },
        push: (piece) => {
          if (settled) return;
          answer += piece;
          this.emit("chat_stream_chunk", piece);
        },
        complete: () => {
          if (settled) return;
          this.emit("chat_stream_complete", answer);
          settle(true, answer);
        },
        fail: (message) => settle(false, message),
        settleSilently: () => settle(true, answer),
      };
      this.streamCancels.set(stream, () => {
        if (settled) return;
        cancelled = true;
        settle(false, FAKE_CANCELLED_STREAM);
      });
      this.hostedStreams.push(stream);
      if (this.hostedChat) {
        Promise.resolve(this.hostedChat(stream)).catch((e) => stream.fail(errorText(e, String(e))));
      }
    });
  }

  private storageKey(key: unknown): keyof SecureStorage {
    if (key !== "selected_Halvora_model") throw new Error(`Invalid storage key: ${String(key)}`);
    return key;
  }

  private installDefaults(options: FakeHostOptions): void {
    const str = (v: unknown) => String(v ?? "");
    const outputs = options.outputDevices ?? [{ id: "default-output", name: "Speakers", is_default: true }];
    const inputs = options.inputDevices ?? [{ id: "default-input", name: "Microphone", is_default: true }];
    const d: Record<string, FakeHandler> = {
      get_app_version: () => "0.1.9",
      "plugin:app|version": () => "0.1.9",
      "plugin:app|name": () => "Halvora",
      open_overlay: () => null,
      open_dashboard: () => null,
      toggle_dashboard: () => null,
      move_window: () => null,
      exit_app: () => null,
      set_window_height: () => null,
      set_window_input: () => null,
      preload_overlay: () => null,
      page_takes_keys: () => null,
      set_always_on_top: () => null,
      set_app_icon_visibility: () => null,
      update_shortcuts: () => null,
      validate_shortcut_key: (a) => /^(?:[a-z0-9]+\+)*[a-z0-9]+$/i.test(str(a.key)),
      get_registered_shortcuts: () => ({}),
      check_shortcuts_registered: () => false,
      secure_storage_get: () => ({ ...this.storage }),
      secure_storage_save: (a) => {
        const items = (a.items ?? []) as { key: unknown; value: unknown }[];
        const keys = items.map((i) => this.storageKey(i.key));
        keys.forEach((k, i) => (this.storage[k] = str(items[i].value)));
        return null;
      },
      secure_storage_remove: (a) => {
        const keys = ((a.keys ?? []) as unknown[]).map((k) => this.storageKey(k));
        for (const k of keys) this.storage[k] = null;
        return null;
      },
      get_activity: () => ({ success: true, data: [], total_tokens_used: 0 }),
      fetch_models: () => [],
      fetch_prompts: () => ({ prompts: [], total: 0, last_updated: null }),
      create_system_prompt: (a) => ({ prompt_name: "Custom prompt", system_prompt: `You are an assistant. ${str(a.userPrompt)}` }),
      transcribe_audio: () => ({ success: true, transcription: "", error: null }),
      chat_stream_response: (a) => this.startHostedStream(a),
      cancel_chat_stream: () => {
        const running = this.runningHostedStream();
        if (running) this.streamCancels.get(running)?.();
        return null;
      },
      start_screen_capture: () => null,
      capture_selected_area: () => {
        this.emit("captured-selection", TINY_PNG);
        return TINY_PNG;
      },
      close_overlay_window: () => {
        this.emit("capture-closed", null);
        return null;
      },
      capture_to_base64: () => TINY_PNG,
      capture_to_held: () => {
        const id = (++this.heldCount).toString(16).padStart(32, "0");
        this.held.add(id);
        return { id, size: TINY_PNG.length };
      },
      release_held_image: (a) => {
        this.held.delete(str(a.id));
        return null;
      },
      get_input_devices: () => inputs,
      get_output_devices: () => outputs,
      get_audio_sample_rate: () => 48000,
      check_system_audio_access: () => true,
      request_system_audio_access: () => null,
      start_system_audio_capture: (a) => {
        if (this.capturing) throw new Error("Capture already running");
        if (a.vadConfig) this.vadConfig = { ...(a.vadConfig as VadConfig) };
        this.capturing = true;
        this.emit("capture-started", 48000);
        return null;
      },
      stop_system_audio_capture: () => {
        this.capturing = false;
        this.emit("capture-stopped", null);
        return null;
      },
      manual_stop_continuous: () => {
        this.emit("manual-stop-continuous", null);
        return null;
      },
      get_capture_status: () => this.capturing,
      get_vad_config: () => ({ ...this.vadConfig }),
      update_vad_config: (a) => {
        const c = a.config as VadConfig;
        if (!(c.sensitivity_rms >= 0 && c.sensitivity_rms <= 1)) throw new Error("Invalid sensitivity_rms: must be 0.0-1.0");
        if (c.max_recording_duration_secs > 3600) throw new Error("Invalid max_recording_duration_secs: must be <= 3600 (1 hour)");
        this.vadConfig = { ...c };
        return null;
      },
      "plugin:event|emit": (a) => {
        this.emit(str(a.event), a.payload);
        return null;
      },
      "plugin:keychain|get_item": (a) => {
        this.writeHeldKeys();
        const key = str(a.key);
        if (this.heldKeys.has(key)) return this.heldKeys.get(key);
        if (this.keyringLocked && this.keychain.has(key)) throw new Error("Failed to read item: Cannot read a locked item");
        return this.keychain.get(key) ?? null;
      },
      "plugin:keychain|save_item": (a) => {
        this.writeHeldKeys();
        if (this.keyringLocked) {
          this.heldKeys.set(str(a.key), str(a.password));
          return { keptInMemory: true };
        }
        this.keychain.set(str(a.key), str(a.password));
        return null;
      },
      "plugin:keychain|remove_item": (a) => {
        this.heldKeys.delete(str(a.key));
        if (this.keyringLocked && this.keychain.has(str(a.key))) throw new Error("Failed to remove item: Cannot delete a locked item");
        this.keychain.delete(str(a.key));
        return null;
      },
      "plugin:keychain|keep_held_items": () => {
        this.writeHeldKeys();
        return { held: [...this.heldKeys.keys()], takesKeys: !this.keyringLocked };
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

  /** What the back end does as the program ends: runs the page's registered work and waits for it. */
  /** The keychain plugin's write of held keys once the keyring takes them, each over an older item. */
  private writeHeldKeys(): void {
    if (this.keyringLocked) return;
    for (const [key, value] of this.heldKeys) this.keychain.set(key, value);
    this.heldKeys.clear();
  }

  /** Halvora closed: the shell's memory is gone, and the next run has a start of its own. */
  restart(): void {
    this.heldKeys.clear();
    this.startedAt += 3_600_000;
  }

  async finishPageWork(): Promise<void> {
    await Promise.allSettled([...this.pageWork].map((work) => new Promise((resolve) => resolve(work()))));
  }

  /** Requests seen by the HTTP plugin, for assertions. */
  httpRequests(): (FakeHttpRequest & { cancelled: boolean })[] {
    return [...this.requests.values()].map((r) => ({ ...r.req, cancelled: r.cancelled }));
  }
}

export function createFakeHost(options?: FakeHostOptions): FakeHost {
  return new FakeHost(options);
}
