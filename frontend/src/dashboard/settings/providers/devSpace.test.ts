import { describe, expect, it, vi } from "vitest";
import { parseCurl } from "../../../core/curl/parser";
import { CustomSttRepository } from "../../../core/providers/custom";
import { MemoryStorageGroup } from "../../../core/settings/storage";
import { CustomSttProviderController, VariableLists, textAfterCommand, validateCurlCommand } from "./devSpace";

describe("validateCurlCommand", () => {
  it.each([
    ["  curl https://a.example -F file={{AUDIO}}", true, undefined],
    ["wget https://a.example", false, "The command must start with 'curl'."],
    ["curl 'https://broken", false, "Invalid cURL command syntax."],
    // A line curl would send differently is refused by naming the option, not as a typo.
    ["curl https://a.example -F file={{AUDIO}} -F 'prompt=<notes.txt'", false, 'Option -F reads the file "notes.txt": a provider template cannot use files'],
    ["curl https://a.example --data-binary @speech.wav", false, 'Option --data-binary reads the file "speech.wav"'],
    ["curl -s -S -L -N https://a.example --data-binary {{AUDIO}}", true, undefined],
    ["curl https://a.example -F file={{AUDIO}} --oops", false, "Unknown curl option: --oops"],
    ['curl https://a.example -F"file=@{{AUDIO}}"', true, undefined],
    ["curl --unix-socket /run/stt.sock https://a.example -F file={{AUDIO}}", false, 'Option --unix-socket sends the request through the local socket "/run/stt.sock"'],
    ["curl https://a.example/v1 https://b.example/v1 -F file={{AUDIO}}", false, 'The command holds a second URL ("https://b.example/v1")'],
    ["curl 'https://a.example/v[1-2]' -F file={{AUDIO}}", false, 'The URL "https://a.example/v[1-2]" holds a pattern'],
  ])("%j", (cmd, ok, msg) => {
    const r = validateCurlCommand(cmd);
    expect(r.isValid).toBe(ok);
    if (msg) expect(r.message!.startsWith(msg)).toBe(true);
  });
});

describe("textAfterCommand", () => {
  it.each([
    ["curl https://a.example -F file={{AUDIO}} | jq .", "| jq ."],
    ["curl https://a.example -F file={{AUDIO}} # note", "# note"],
    ["curl https://a.example -F file={{AUDIO}}", undefined],
    ["curl 'https://a.example | jq .'", undefined],
  ])("%j", (cmd, tail) => expect(textAfterCommand(cmd)).toBe(tail));
});

describe("custom speech-to-text form", () => {
  const make = () => {
    const storage = new MemoryStorageGroup(false).window();
    let t = 1000;
    const repository = new CustomSttRepository(storage, () => t++);
    const reload = vi.fn(async () => {});
    return { repository, reload, c: new CustomSttProviderController(repository, reload) };
  };

  it("refuses a command without {{AUDIO}} before looking at its syntax, and a blank path", async () => {
    const { c, repository } = make();
    c.openAdd();
    c.setField("curl", "curl 'https://broken");
    await c.handleSave();
    expect(c.getState().errors).toEqual({ curl: "cURL command must contain {{AUDIO}}.", responseContentPath: "Response content path is required" });
    expect(repository.list()).toEqual([]);
  });

  it("refuses to save a template that reads a file, naming the option, in add and in edit mode", async () => {
    const { c, repository, reload } = make();
    c.openAdd();
    c.setField("curl", "curl https://stt.example/v1 -F file={{AUDIO}} -F 'prompt=<notes.txt'");
    c.setField("responseContentPath", "text");
    await c.handleSave();
    expect(c.getState().errors.curl).toMatch(/^Option -F reads the file "notes.txt"/);
    expect(c.getState().showForm).toBe(true);
    expect(repository.list()).toEqual([]);

    const p = repository.add({ curl: "curl https://stt.example/v1 -F file={{AUDIO}}", responseContentPath: "text" })!;
    c.handleEdit(p.id);
    c.setField("curl", "curl https://stt.example/v1 -d @body.json -H 'X: {{AUDIO}}'");
    await c.handleSave();
    expect(c.getState().errors.curl).toMatch(/^Option -d reads the file "body.json"/);
    expect(repository.list()[0].curl).toBe("curl https://stt.example/v1 -F file={{AUDIO}}");
    expect(reload).not.toHaveBeenCalled();
  });

  // Such a body goes out with its pieces lost: the form says so and stores nothing.
  it.each([
    [`curl https://stt.example/v1 -d '{"audio":"{{AUDIO}}",}'`, '{"audio":"{{AUDIO}}",}'],
    ["curl https://stt.example/v1 -d '{\u201caudio\u201d: \u201c{{AUDIO}}\u201d}'", "{\u201caudio\u201d: \u201c{{AUDIO}}\u201d}"],
    ["curl https://stt.example/v1 -d 'audio={{AUDIO}}&verbose'", "verbose"],
  ])("refuses to save the body of %s, which is not valid JSON", async (curl, lost) => {
    const { c, repository } = make();
    c.openAdd();
    c.setField("curl", curl);
    c.setField("responseContentPath", "text");
    await c.handleSave();
    expect(c.getState().errors.curl).toBe(`The body is not valid JSON, nor name=value pairs: "${lost}" would not be sent. Write the body as JSON (straight double quotes, no comma before a closing bracket)`);
    expect(repository.list()).toEqual([]);
  });

  it.each([
    [`curl https://stt.example/v1 -d '{"audio":"{{AUDIO}}"}'`],
    ["curl https://stt.example/v1 -d 'audio={{AUDIO}}&lang=en'"],
    ["curl https://stt.example/v1 --data-binary @{{AUDIO}}"],
    ["curl https://stt.example/v1 -F f={{AUDIO}}"],
  ])("saves the body of %s", async (curl) => {
    const { c, repository } = make();
    c.openAdd();
    c.setField("curl", curl);
    c.setField("responseContentPath", "text");
    await c.handleSave();
    expect(c.getState().errors).toEqual({});
    expect(repository.list().map((p) => p.curl)).toEqual([curl]);
  });

  it("a refused line's error goes with the next paste, and only that field's", async () => {
    const { c } = make();
    c.openAdd();
    c.setField("curl", "curl 'https://stt.example/v1 -F file={{AUDIO}}");
    await c.handleSave();
    expect(c.getState().errors.curl).toMatch(/^Invalid cURL command syntax/);
    expect(c.getState().errors.responseContentPath).toBe("Response content path is required");
    c.setField("curl", "curl https://stt.example/v1 -F file={{AUDIO}}");
    expect(c.getState().errors).toEqual({ responseContentPath: "Response content path is required" });
    c.setField("responseContentPath", "text");
    expect(c.getState().errors).toEqual({});
  });

  it("add always makes a new id, also after an auto-fill; edit keeps the id", async () => {
    const { c, repository, reload } = make();
    c.openAdd();
    c.handleAutoFill("groq");
    await c.handleSave();
    c.openAdd();
    c.handleAutoFill("groq");
    await c.handleSave();
    const ids = repository.list().map((p) => p.id);
    expect(new Set(ids).size).toBe(2);
    c.handleEdit(ids[0]);
    expect(c.getState().showForm).toBe(true);
    c.setField("responseContentPath", "transcript");
    await c.handleSave();
    expect(repository.list()[0]).toMatchObject({ id: ids[0], responseContentPath: "transcript", streaming: false });
    expect(c.getState().showForm).toBe(false);
    expect(reload).toHaveBeenCalledTimes(3);
  });

  it("edit of a saved line the parser now refuses shows it with the parser's text; delete removes it", async () => {
    const { c, repository, reload } = make();
    const refused = "curl 'https://stt.example/v1 -F file={{AUDIO}}";
    repository.save([{ id: "custom-stt-9", curl: refused, responseContentPath: "text", streaming: false, isCustom: true }]);
    const parsed = parseCurl(refused);
    expect(parsed.ok).toBe(false);
    c.handleEdit("custom-stt-9");
    expect(c.getState()).toMatchObject({ showForm: true, editingProvider: "custom-stt-9", form: { curl: refused }, errors: { curl: parsed.ok ? "" : parsed.error } });
    c.setField("curl", "curl https://stt.example/v1 -F file={{AUDIO}}");
    await c.handleSave();
    expect(repository.list()[0]).toMatchObject({ id: "custom-stt-9", curl: "curl https://stt.example/v1 -F file={{AUDIO}}" });
    repository.save([{ id: "custom-stt-9", curl: refused, responseContentPath: "text", streaming: false, isCustom: true }]);
    c.handleDelete("custom-stt-9");
    await c.confirmDelete();
    expect(repository.list()).toEqual([]);
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it("edit toggles the form; delete asks first", async () => {
    const { c, repository } = make();
    const p = repository.add({ curl: "curl https://a.example -F file={{AUDIO}}", responseContentPath: "text" })!;
    c.setShowForm(true);
    c.handleEdit(p.id);
    expect(c.getState()).toMatchObject({ showForm: false, editingProvider: p.id });
    c.handleDelete(p.id);
    c.cancelDelete();
    expect(repository.list()).toHaveLength(1);
    c.handleDelete(p.id);
    await c.confirmDelete();
    expect(repository.list()).toHaveLength(0);
    expect(c.getState().deleteConfirm).toBeNull();
  });
});

describe("variable lists", () => {
  it("follow an edit of the chosen provider's template, so a field it no longer asks for goes", () => {
    const lists = new VariableLists();
    const provider = (curl: string) => [{ id: "custom-stt-1", curl, responseContentPath: "text", streaming: false, isCustom: true }];
    lists.update("", [], "custom-stt-1", provider("curl https://s.example -H 'X-Key: {{API_KEY}}' -F m={{MODEL}} -F f={{AUDIO}}"));
    expect(lists.sttVariables.map((v) => v.key)).toEqual(["api_key", "model"]);
    expect(lists.update("", [], "custom-stt-1", provider("curl https://s.example -F m={{MODEL}} -F f={{AUDIO}}"))).toBe(true);
    expect(lists.sttVariables.map((v) => v.key)).toEqual(["model"]);
    expect(lists.update("", [], "custom-stt-1", provider("curl https://s.example -F m={{MODEL}} -F f={{AUDIO}}"))).toBe(false);
  });
});
