// @vitest-environment node
/// <reference types="node" />
import { describe, expect, it } from "vitest";
import "./testing/nodeWindow";
import { readAsBase64 } from "./base64";
import { encodeFormData } from "./multipart";

/** Reads the body back with Node's own multipart parser, as a server would. */
async function parsedBack(form: FormData, boundary?: string): Promise<FormData> {
  const { body, contentType } = await encodeFormData(form, boundary);
  return new Response(body, { headers: { "content-type": contentType } }).formData();
}

describe("encodeFormData", () => {
  it("writes the file part with its name and type, then the text fields, in order", async () => {
    const audio = new Uint8Array([0x52, 0x49, 0x46, 0x46, 0, 13, 10, 45, 45, 255]);
    const form = new FormData();
    form.append("file", new Blob([audio], { type: "audio/wav" }), "audio.wav");
    form.append("model", "whisper-1");
    form.append("prompt", "a=b; c \"quoted\"\nnext line ünïcode");
    const back = await parsedBack(form);
    expect([...back.keys()]).toEqual(["file", "model", "prompt"]);
    const file = back.get("file") as File;
    expect([file.name, file.type]).toEqual(["audio.wav", "audio/wav"]);
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(audio);
    expect(back.get("model")).toBe("whisper-1");
    expect(back.get("prompt")).toBe("a=b; c \"quoted\"\nnext line ünïcode");
  });

  it("lays the body out exactly, with the boundary it names in the content type", async () => {
    const form = new FormData();
    form.append("file", new Blob(["AB"], { type: "" }), "a.bin");
    form.append("model", "m");
    const { body, contentType } = await encodeFormData(form, "XYZ");
    expect(contentType).toBe("multipart/form-data; boundary=XYZ");
    expect(new TextDecoder().decode(body)).toBe(
      "--XYZ\r\n" +
        'Content-Disposition: form-data; name="file"; filename="a.bin"\r\nContent-Type: application/octet-stream\r\n\r\nAB\r\n' +
        "--XYZ\r\n" +
        'Content-Disposition: form-data; name="model"\r\n\r\nm\r\n' +
        "--XYZ--\r\n",
    );
  });

  it.each([
    ['a"b', 'name="a%22b"'],
    ["x\r\nContent-Type: text/evil", 'name="x%0D%0AContent-Type: text/evil"'],
  ])("escapes the field name %j so it cannot add a header", async (name, written) => {
    const form = new FormData();
    form.append(name, "v");
    const { body } = await encodeFormData(form, "B");
    const text = new TextDecoder().decode(body);
    expect(text).toContain(written);
    expect(text.split("\r\n").filter((l) => l.startsWith("Content-"))).toHaveLength(1);
  });

  it("picks a random boundary that the content does not hold", async () => {
    const form = new FormData();
    form.append("a", "----HalvoraFormBoundary");
    const one = await encodeFormData(form);
    const two = await encodeFormData(form);
    const boundary = one.contentType.split("boundary=")[1];
    expect(boundary).toMatch(/^----HalvoraFormBoundary[0-9a-f]{32}$/);
    expect(two.contentType).not.toBe(one.contentType);
    expect((await parsedBack(form)).get("a")).toBe("----HalvoraFormBoundary");
  });
});

describe("readAsBase64", () => {
  it("answers the blob's bytes as padded base64", async () => {
    expect(await readAsBase64(new Blob([new Uint8Array([1, 2, 3, 250])]))).toBe("AQID+g==");
    expect(await readAsBase64(new Blob([]))).toBe("");
  });
});
