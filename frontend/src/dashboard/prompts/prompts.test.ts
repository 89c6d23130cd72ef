import { describe, expect, it, vi } from "vitest";
import { installSqlHost } from "../../../tests/unit/sql";
import { getDatabase } from "../../core/data/db";
import * as data from "../../core/data/systemPrompts";
import { DEFAULT_SYSTEM_PROMPT } from "../../core/settings/keys";
import { generateSystemPrompt } from "./generate";
import { SystemPromptsController, filterPrompts, type SystemPromptsDeps } from "./SystemPromptsController";

function memoryStorage(initial: Record<string, string> = {}) {
  const m = new Map(Object.entries(initial));
  return {
    map: m,
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, v),
    removeItem: (k: string) => void m.delete(k),
  };
}

function controllerWith(initial: Record<string, string> = {}) {
  const storage = memoryStorage(initial);
  const setSystemPrompt = vi.fn();
  const deps: SystemPromptsDeps = {
    list: data.listSystemPrompts,
    insert: data.insertSystemPrompt,
    update: data.updateSystemPrompt,
    remove: data.deleteSystemPrompt,
    storage,
    setSystemPrompt,
  };
  return { c: new SystemPromptsController(deps), storage: storage.map, setSystemPrompt };
}

describe("system prompt library", () => {
  it("stores trimmed rows, lists newest first in a stable order and refuses bad input", async () => {
    installSqlHost();
    const coach = await data.insertSystemPrompt({ name: "  Coach ", prompt: " Be brief. " });
    expect(coach).toMatchObject({ name: "Coach", prompt: "Be brief." });
    expect(coach.created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    await data.insertSystemPrompt({ name: "B", prompt: "b" });
    await data.insertSystemPrompt({ name: "C", prompt: "c" });
    // All three share one second: the id keeps them apart.
    expect((await data.listSystemPrompts()).map((p) => p.name)).toEqual(["C", "B", "Coach"]);

    expect((await data.updateSystemPrompt(coach.id, { prompt: " Longer. " })).prompt).toBe("Longer.");
    const cases: [() => Promise<unknown>, string][] = [
      [() => data.insertSystemPrompt({ name: " ", prompt: "x" }), "System prompt name cannot be empty"],
      [() => data.insertSystemPrompt({ name: "x", prompt: "" }), "System prompt text cannot be empty"],
      [() => data.updateSystemPrompt(coach.id, {}), "No fields to update"],
      [() => data.updateSystemPrompt(999, { name: "x" }), "System prompt not found after update"],
      [() => data.deleteSystemPrompt(999), "System prompt not found"],
    ];
    for (const [run, message] of cases) await expect(run()).rejects.toThrow(message);
  });

  it("choosing, creating and deleting keep the choice and the stored prompt right", async () => {
    installSqlHost();
    const { c, storage, setSystemPrompt } = controllerWith({ selected_Halvora_prompt: "old" });
    await c.refreshPrompts();
    const a = await c.createPrompt({ name: "A", prompt: "Sales coach" });
    const b = await c.createPrompt({ name: "B", prompt: "Support" });
    c.handleSelectPrompt(a.id);
    expect(c.getState().selectedPromptId).toBe(a.id);
    expect(storage.get("system_prompt")).toBe("Sales coach");
    expect(storage.get("selected_system_prompt_id")).toBe(String(a.id));
    expect(storage.has("selected_Halvora_prompt")).toBe(false);
    expect(setSystemPrompt).toHaveBeenLastCalledWith("Sales coach");

    c.handleSelectPrompt(12345);
    expect(c.getState().selectedPromptId).toBe(a.id);

    // Deleting the chosen prompt while another remains drops the choice, keeps its text.
    await c.deletePrompt(a.id);
    expect(c.getState().selectedPromptId).toBeNull();
    expect(storage.has("selected_system_prompt_id")).toBe(false);
    expect(storage.get("system_prompt")).toBe("Sales coach");

    // Deleting the last prompt leaves a stored id alone.
    c.handleSelectPrompt(b.id);
    await c.deletePrompt(b.id);
    expect(storage.get("selected_system_prompt_id")).toBe(String(b.id));

    await expect(c.deletePrompt(b.id)).rejects.toThrow();
    expect(c.getState().error).toBe("System prompt not found");
  });

  it.each([
    ["empty system_prompt falls back to the default", {}, DEFAULT_SYSTEM_PROMPT],
    ["a held system_prompt stays", { system_prompt: "Mine" }, "Mine"],
  ])("a stored id that no longer exists: %s", async (_name, extra, expected) => {
    installSqlHost();
    await data.insertSystemPrompt({ name: "Other", prompt: "other" });
    const { c, storage } = controllerWith({ selected_system_prompt_id: "77", ...extra });
    expect(c.getState().selectedPromptId).toBe(77);
    await c.refreshPrompts();
    expect(c.getState().selectedPromptId).toBeNull();
    expect(storage.has("selected_system_prompt_id")).toBe(false);
    expect(storage.get("system_prompt") ?? null).toBe(expected);
  });

  it("a load failure shows its text", async () => {
    installSqlHost();
    await (await getDatabase()).execute("DROP TABLE system_prompts");
    const { c } = controllerWith();
    await c.refreshPrompts();
    expect(c.getState().error).toMatch(/system_prompts/);
    expect(c.getState().isLoading).toBe(false);
  });

  it("search looks at name and text without letter case", () => {
    const row = (id: number, name: string, prompt: string) => ({ id, name, prompt, created_at: "", updated_at: "" });
    const prompts = [row(1, "Coach", "Helps with Sales calls"), row(2, "Support", "Answers tickets"), row(3, "SALES pro", "x")];
    expect(filterPrompts(prompts, "sales").map((p) => p.id)).toEqual([1, 3]);
    expect(filterPrompts(prompts, "").length).toBe(3);
  });

  it.each([
    ["the back end's text", () => Promise.reject(new Error("APP_ENDPOINT is not set")), { ok: false, message: "APP_ENDPOINT is not set" }],
    ["a failure without text", () => Promise.reject(new Error("")), { ok: false, message: "Failed to generate prompt" }],
    ["an answer missing its name", () => Promise.resolve({ prompt_name: "", system_prompt: "x" }), { ok: "empty" }],
    ["a full answer", () => Promise.resolve({ prompt_name: "N", system_prompt: "P" }), { ok: true, name: "N", prompt: "P" }],
  ])("generating: %s", async (_n, create, expected) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    const r = await generateSystemPrompt("  a coach  ", (d) => {
      seen.push(d);
      return create();
    });
    expect(r).toEqual(expected);
    expect(seen).toEqual(["a coach"]);
  });
});
