import { describe, expect, it, vi } from "vitest";
import { CustomSttStore } from "../../../core/providers/custom";
import { MemoryStorageGroup } from "../../../core/settings/storage";
import { CustomSttProviderController, VariableLists, validateCurlCommand } from "./devSpace";

describe("validateCurlCommand", () => {
  it.each([
    ["  curl https://a.example -F file={{AUDIO}}", true, undefined],
    ["wget https://a.example", false, "The command must start with 'curl'."],
    ["curl 'https://broken", false, "Invalid cURL command syntax."],
  ])("%j", (cmd, ok, msg) => {
    const r = validateCurlCommand(cmd);
    expect(r.isValid).toBe(ok);
    if (msg) expect(r.message!.startsWith(msg)).toBe(true);
  });
});

describe("custom speech-to-text form", () => {
  const make = () => {
    const storage = new MemoryStorageGroup(false).window();
    let t = 1000;
    const store = new CustomSttStore(storage, () => t++);
    const reload = vi.fn(async () => {});
    return { store, reload, c: new CustomSttProviderController(store, reload) };
  };

  it("refuses a command without {{AUDIO}} before looking at its syntax, and a blank path", async () => {
    const { c, store } = make();
    c.openAdd();
    c.setField("curl", "curl 'https://broken");
    await c.handleSave();
    expect(c.getState().errors).toEqual({ curl: "cURL command must contain {{AUDIO}}.", responseContentPath: "Response content path is required" });
    expect(store.list()).toEqual([]);
  });

  it("add always makes a new id, also after an auto-fill; edit keeps the id", async () => {
    const { c, store, reload } = make();
    c.openAdd();
    c.handleAutoFill("groq");
    await c.handleSave();
    c.openAdd();
    c.handleAutoFill("groq");
    await c.handleSave();
    const ids = store.list().map((p) => p.id);
    expect(new Set(ids).size).toBe(2);
    c.handleEdit(ids[0]);
    expect(c.getState().showForm).toBe(true);
    c.setField("responseContentPath", "transcript");
    await c.handleSave();
    expect(store.list()[0]).toMatchObject({ id: ids[0], responseContentPath: "transcript", streaming: false });
    expect(c.getState().showForm).toBe(false);
    expect(reload).toHaveBeenCalledTimes(3);
  });

  it("edit toggles the form; delete asks first", async () => {
    const { c, store } = make();
    const p = store.add({ curl: "curl https://a.example -F file={{AUDIO}}", responseContentPath: "text" })!;
    c.setShowForm(true);
    c.handleEdit(p.id);
    expect(c.getState()).toMatchObject({ showForm: false, editingProvider: p.id });
    c.handleDelete(p.id);
    c.cancelDelete();
    expect(store.list()).toHaveLength(1);
    c.handleDelete(p.id);
    await c.confirmDelete();
    expect(store.list()).toHaveLength(0);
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
