/// <reference types="node" />
// For engine tests in Node's own environment, where Request, FormData and Blob are one family
// (jsdom's Blob and FormData do not mix with Node's Request): the page globals the engines use.

class NodeFileReader {
  result: string | ArrayBuffer | null = null;
  error: unknown = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  readAsArrayBuffer(blob: Blob) {
    this.read(blob, (bytes) => bytes);
  }
  readAsDataURL(blob: Blob) {
    this.read(blob, (bytes) => `data:${blob.type || "application/octet-stream"};base64,${Buffer.from(bytes).toString("base64")}`);
  }
  private read(blob: Blob, to: (bytes: ArrayBuffer) => string | ArrayBuffer) {
    blob.arrayBuffer().then(
      (bytes) => {
        this.result = to(bytes);
        this.onload?.();
      },
      (e) => {
        this.error = e;
        this.onerror?.();
      },
    );
  }
}

const g = globalThis as Record<string, unknown>;
g.window ??= globalThis;
g.FileReader ??= NodeFileReader;
