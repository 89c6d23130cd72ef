import { describe, expect, it, vi } from "vitest";
import { installFake, settle } from "../../../tests/unit/helpers";
import { httpFetch, invoke, keychain, listen, updater, windowLabel } from "./index";

describe("host bridge", () => {
  it("reads the label and passes calls through", async () => {
    const fake = installFake({ label: "capture-overlay-2" });
    expect(windowLabel()).toBe("capture-overlay-2");
    expect(await invoke("get_app_version")).toBe("0.1.9");
    await keychain.saveItem("k", "v");
    expect(await keychain.getItem("k")).toBe("v");
    expect(fake.calls.map((c) => c.name)).toEqual(["get_app_version", "plugin:keychain|save_item", "plugin:keychain|get_item"]);
  });

  it("rejects with the command's error text", async () => {
    installFake({ handlers: { set_always_on_top: { error: "Main window not found" } } });
    await expect(invoke("set_always_on_top", { enabled: true })).rejects.toThrow("Main window not found");
    await expect(invoke("no_such")).rejects.toThrow("Command no_such not found");
  });

  it("listens until unlistened", async () => {
    const fake = installFake();
    const got: unknown[] = [];
    const off = await listen("chat_stream_chunk", (e) => got.push(e.payload));
    fake.emit("chat_stream_chunk", "a");
    off();
    fake.emit("chat_stream_chunk", "b");
    await settle();
    expect(got).toEqual(["a"]);
    expect(fake.listenerCount("chat_stream_chunk")).toBe(0);
  });

  it("is out of reach of a page that a reload replaced", async () => {
    // What the old page's code sees once the new page is in: `window` is the new page's.
    const fake = installFake({ label: "main" });
    vi.stubGlobal("window", { document: document.implementation.createHTMLDocument(), __HALVORA__: window.__HALVORA__ });
    try {
      expect(windowLabel()).toBe("");
      await expect(invoke("get_app_version")).rejects.toThrow("Command get_app_version is not available");
      await expect(listen("toggle-window-visibility", () => {})).rejects.toThrow("is not available");
      expect(fake.calls).toEqual([]);
      expect(fake.listenerCount("toggle-window-visibility")).toBe(0);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(await invoke("get_app_version")).toBe("0.1.9");
  });

  it("reports updater progress through its event", async () => {
    const fake = installFake({
      handlers: {
        "plugin:updater|download": (_a, f) => {
          f.emit("updater://download-progress", { event: "Started", data: { contentLength: 10 } });
          f.emit("updater://download-progress", { event: "Finished" });
          return null;
        },
      },
    });
    const seen: string[] = [];
    await updater.download((e) => seen.push(e.event));
    expect(seen).toEqual(["Started", "Finished"]);
    expect(fake.listenerCount("updater://download-progress")).toBe(0);
  });
});

describe("httpFetch", () => {
  it("sends method, headers and body, and streams the answer", async () => {
    const fake = installFake({
      http: (req) => ({ status: 201, statusText: "Created", headers: [["content-type", "text/plain"]], chunks: ["data: a\n", "data: b\n"], ...{ _: req } }),
    });
    const res = await httpFetch("https://a.example/x?q=1", { method: "POST", headers: { "X-A": "1" }, body: JSON.stringify({ a: 1 }) });
    expect(res.status).toBe(201);
    expect(res.headers.get("content-type")).toBe("text/plain");
    expect(res.url).toBe("https://a.example/x?q=1");
    expect(await res.text()).toBe("data: a\ndata: b\n");
    const [req] = fake.httpRequests();
    expect(req.method).toBe("POST");
    expect(req.url).toBe("https://a.example/x?q=1");
    expect(req.headers).toContainEqual(["x-a", "1"]);
    expect(new TextDecoder().decode(req.body!)).toBe('{"a":1}');
  });

  it("cancels the body on abort", async () => {
    const fake = installFake({ http: () => ({ chunks: ["one", "two", "three"] }) });
    const ac = new AbortController();
    const res = await httpFetch("http://localhost:1/", { signal: ac.signal });
    const reader = res.body!.getReader();
    const first = await reader.read();
    expect(new TextDecoder().decode(first.value)).toBe("one");
    ac.abort();
    await expect(reader.read()).rejects.toThrow();
    expect(fake.callsTo("plugin:http|fetch_cancel_body")).toHaveLength(1);
  });

  it("rejects at once when already aborted", async () => {
    const fake = installFake({ http: () => ({}) });
    const ac = new AbortController();
    ac.abort();
    await expect(httpFetch("https://a.example", { signal: ac.signal })).rejects.toThrow();
    expect(fake.callsTo("plugin:http|fetch")).toEqual([]);
  });

  it("encodes form data with its boundary", async () => {
    const fake = installFake({ http: () => ({ chunks: ["{}"] }) });
    const form = new FormData();
    form.append("model", "whisper");
    await httpFetch("https://a.example/t", { method: "POST", body: form });
    const [req] = fake.httpRequests();
    const ct = req.headers.find(([n]) => n === "content-type")![1];
    expect(ct).toMatch(/^multipart\/form-data; boundary=/);
    expect(new TextDecoder().decode(req.body!)).toContain('name="model"');
  });

  it("sends a form holding a file where the web view cannot read such a form back", async () => {
    // WebKit's Request rejects reading a form with a file in it; the wrapper must not rely on it.
    const NativeRequest = globalThis.Request;
    class WebKitRequest extends NativeRequest {
      private readonly holdsForm: boolean;
      constructor(input: RequestInfo | URL, init?: RequestInit) {
        super(input, init);
        this.holdsForm = init?.body instanceof FormData;
      }
      override arrayBuffer(): Promise<ArrayBuffer> {
        if (this.holdsForm) return Promise.reject(new TypeError("Unable to read form data blob"));
        return super.arrayBuffer();
      }
    }
    globalThis.Request = WebKitRequest as typeof Request;
    try {
      const fake = installFake({ http: () => ({ chunks: ["{}"] }) });
      const form = new FormData();
      form.append("file", new Blob([new Uint8Array([1, 2, 3])], { type: "audio/wav" }), "audio.wav");
      form.append("model", "whisper-1");
      await httpFetch("https://a.example/t", { method: "POST", headers: [["Authorization", "Bearer k"]], body: form });
      const [req] = fake.httpRequests();
      expect(req.headers.map(([n]) => n)).toEqual(["authorization", "content-type"]);
      const boundary = req.headers[1][1].match(/^multipart\/form-data; boundary=(.+)$/)![1];
      const text = new TextDecoder().decode(req.body!);
      expect(text.startsWith(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="audio.wav"\r\nContent-Type: audio/wav\r\n\r\n\u0001\u0002\u0003\r\n`)).toBe(true);
      expect(text.endsWith(`name="model"\r\n\r\nwhisper-1\r\n--${boundary}--\r\n`)).toBe(true);
    } finally {
      globalThis.Request = NativeRequest;
    }
  });

  // WebKit's Request silently drops the header names a page may not set; the plugin still sends them.
  const FORBIDDEN = /^(accept-charset|accept-encoding|connection|content-length|cookie|date|expect|host|keep-alive|origin|referer|te|trailer|transfer-encoding|upgrade|via|proxy-.*|sec-.*)$/i;
  const given: [string, string][] = [
    ["Cookie", "a=1; b=2"],
    ["X-A", "1"],
    ["Referer", "https://r.example/"],
    ["Accept-Encoding", " gzip "],
  ];
  const sent: [string, string][] = [
    ["cookie", "a=1; b=2"],
    ["x-a", "1"],
    ["referer", "https://r.example/"],
    ["accept-encoding", "gzip"],
  ];
  it.each([
    ["a list", given, sent],
    ["an object", Object.fromEntries(given), sent],
    // Headers holds its names sorted.
    ["Headers", new Headers(given), [...sent].sort(([a], [b]) => a.localeCompare(b))],
  ])("sends the names the web view's Request drops with the caller's values, given %s", async (_form, headers: HeadersInit, want) => {
    const NativeRequest = globalThis.Request;
    class WebKitRequest extends NativeRequest {
      constructor(input: RequestInfo | URL, init?: RequestInit) {
        const kept = new Headers(init?.headers);
        for (const name of [...kept.keys()]) if (FORBIDDEN.test(name)) kept.delete(name);
        super(input, { ...init, headers: kept });
      }
    }
    globalThis.Request = WebKitRequest as typeof Request;
    try {
      const fake = installFake({ http: () => ({ chunks: ["{}"] }) });
      await httpFetch("https://a.example/t", { headers });
      const [req] = fake.httpRequests();
      expect(req.headers).toEqual(want);
    } finally {
      globalThis.Request = NativeRequest;
    }
  });

  it("keeps a content type the caller set for a form", async () => {
    const fake = installFake({ http: () => ({ chunks: ["{}"] }) });
    const form = new FormData();
    form.append("a", "1");
    await httpFetch("https://a.example/t", { method: "POST", headers: { "Content-Type": "multipart/form-data; boundary=mine" }, body: form });
    const [req] = fake.httpRequests();
    expect(req.headers).toEqual([["content-type", "multipart/form-data; boundary=mine"]]);
  });
});
