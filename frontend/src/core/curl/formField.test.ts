// -F values as curl 7.88 reads them (each held against curl sending it to a loopback recorder;
// curlAgreement.test.ts sends the lines that reach a provider).
import { describe, expect, it } from "vitest";
import { readFormField, typeByFileName, type FormPart } from "./formField";
import { Refusal } from "./refusals";

const read = (value: string, literal = false) => readFormField(value, "-F", literal);

describe("readFormField", () => {
  it.each<[string, Partial<FormPart>]>([
    ['model="whisper-1"', { name: "model", value: "whisper-1" }],
    ["model=whisper-1", { name: "model", value: "whisper-1" }],
    // Blanks before the content and after an unquoted one are no part of it; inside quotes they are.
    ["t=  v  ;  type=a/b", { value: "v", type: "a/b" }],
    ['g=  " sp "', { value: " sp " }],
    // \" and \\ are the only escapes; text after the closing quote, up to ";", is dropped.
    [String.raw`e="a\"b\\c\d"`, { value: String.raw`a"b\c\d` }],
    ['u="x" y;type=a/b', { value: "x", type: "a/b" }],
    ['f="unterminated', { value: '"unterminated' }],
    ['x=a"b', { value: 'a"b' }],
    ['q="a;b"c', { value: "a;b" }],
    // An unquoted ";" ends the content; what curl does not know is dropped.
    ["q=a;b", { value: "a", headers: [] }],
    ["i=v;foo=bar;type=a/b", { value: "v", type: "a/b" }],
    // A type runs on over the unknown parameters after it, up to a known one.
    ["j=v;TYPE= a/b ; charset=x ;q=1", { type: "a/b ; charset=x ;q=1" }],
    ["d=v;type=a/b,c;q", { type: "a/b,c;q" }],
    ["a=v;type=a/b;filename=f;charset=x", { type: "a/b", fileName: "f" }],
    ["e=v;type=a/b;type=c/d", { type: "a/b;type=c/d" }],
    ["a=v;filename=  x y  ;type=a/b", { fileName: "x y", type: "a/b" }],
    ['h=v;filename="a\\"b.TXT"', { fileName: 'a"b.TXT' }],
    ["g=v;filename=a;filename=b", { fileName: "b" }],
    // Headers are sent as written; a Content-Type among them is the part's type unless ;type= gives one.
    ['g=v;headers="X: a;b";headers=  Y: 2  ', { headers: ["X: a;b", "Y: 2"] }],
    ["c=v;headers=content-type:   a/b  ", { type: "a/b", headers: [] }],
    ['i=v;type=text/plain;headers="Content-Type: c/d";headers=X: 1', { type: "text/plain", headers: ["X: 1"] }],
    ["=v", { name: undefined, value: "v" }],
    ["n=", { name: "n", value: "" }],
    // The recording, however it is quoted, with what curl reads after it.
    ['file=@"{{AUDIO}}"', { name: "file", value: "{{AUDIO}}", recording: "@" }],
    ["file=@ {{AUDIO}};type=audio/mpeg;filename=a.mp3", { value: "{{AUDIO}}", recording: "@", type: "audio/mpeg", fileName: "a.mp3" }],
    ["data_file=<{{AUDIO}};filename=x;type=audio/wav", { value: "{{AUDIO}}", recording: "<", type: "audio/wav" }],
    // --form-string takes the content as written.
    ['note=@home <3;type="x"', { value: '@home <3;type="x"' }],
  ])("reads %s", (value, want) => {
    const part = read(value, value.startsWith("note="));
    expect(part).toMatchObject(want);
    if (!("fileName" in want) && !(part instanceof Refusal)) expect(part.fileName).toBeUndefined();
  });

  it.each([
    ["model", 'Option -F needs "name=content" (curl refuses "model")'],
    ["a=v;type=bad", 'Option -F gives the content type "bad", which curl refuses: write it as type/subtype'],
    ["a=v;type=", 'Option -F gives the content type "", which curl refuses'],
    ["a=@speech.wav;type=audio/wav", 'Option -F reads the file "speech.wav"'],
    ['a=@"my file.wav"', 'Option -F reads the file "my file.wav"'],
    ["a=<notes.txt", 'Option -F reads the file "notes.txt"'],
    ["a=v;headers=@h.txt", 'Option -F reads the file "h.txt"'],
    ["a=@{{AUDIO}},{{AUDIO}}", "Option -F sends several files in one field"],
    ["a=v;encoder=base64", "Option -F encodes the part's content (encoder=base64)"],
    ["a=(;type=multipart/mixed", "Option -F starts or ends a nested multipart part"],
    ["=)", "Option -F starts or ends a nested multipart part"],
  ])("refuses %s by name", (value, text) => {
    const part = read(value);
    expect(part).toBeInstanceOf(Refusal);
    expect(part).toMatchObject({ option: "-F", message: expect.stringContaining(text) });
  });

  it.each([
    ["n.txt", "text/plain"],
    ["a.b.TXT", "text/plain"],
    ["x.jpeg", "image/jpeg"],
    ["x.svg", "image/svg+xml"],
    ["x.xml", "application/xml"],
    ["x.wav", undefined],
    ["x.json", undefined],
  ])("gives a part named %s the type curl gives it: %s", (name, type) => {
    expect(typeByFileName(name)).toBe(type);
  });
});
