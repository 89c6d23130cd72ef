import { describe, expect, it, vi } from "vitest";
import { HostedPanelController, formatCompactNumber, providersPhrase, usageDate, type HostedHost, type Model } from "./hosted";

describe("formatCompactNumber", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1K"],
    [1500, "1.5K"],
    [999_950, "1000K"],
    [2_000_000, "2M"],
    [1_250_000_000, "1.3B"],
  ])("%d → %s", (n, text) => expect(formatCompactNumber(n)).toBe(text));
});

describe("providersPhrase", () => {
  const m = (...ps: string[]) => ps.map((provider) => ({ provider }));
  it.each([
    [m(), ""],
    [m("openai", "openai"), "Openai"],
    [m("openai", "anthropic", "openai"), "Openai and Anthropic"],
    [m("openai", "anthropic", "google"), "Openai, Anthropic, and Google"],
    [m("a", "b", "c", "d"), "A, B, C, and D"],
  ])("%j → %j", (models, phrase) => expect(providersPhrase(models)).toBe(phrase));
});

describe("usageDate", () => {
  it("reads YYYY-MM-DD as a local day", () => {
    const d = usageDate("2024-03-01");
    expect([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours()]).toEqual([2024, 2, 1, 0]);
  });
});

const model = (over: Partial<Model> = {}): Model => ({ provider: "p", name: "M", id: "m", model: "m", description: "", modality: "text->text", isAvailable: true, ...over });

describe("hosted panel", () => {
  const host = (over: Partial<HostedHost> = {}): HostedHost => ({
    readSettings: async () => ({ selected_Halvora_model: null }),
    fetchModels: async () => [model()],
    saveModel: async () => null,
    ...over,
  });

  it("a stored model text that is not JSON leaves nothing chosen", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const c = new HostedPanelController({ hostedEnabled: () => false, setSupportsImages: () => {} }, host({ readSettings: async () => ({ selected_Halvora_model: "{no" }) }));
    await c.readChosen();
    expect(c.getState().selected).toBeNull();
  });

  it("choosing sets the image flag only in hosted mode, and a failed save shows the banner but keeps the choice", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const setSupportsImages = vi.fn();
    let hosted = true;
    const c = new HostedPanelController({ hostedEnabled: () => hosted, setSupportsImages }, host({ saveModel: async () => Promise.reject(new Error("disk")) }));
    await c.choose(model({ modality: "text+image->text" }));
    expect(setSupportsImages).toHaveBeenLastCalledWith(true);
    expect(c.getState()).toMatchObject({ error: "Failed to save model selection.", selected: { modality: "text+image->text" } });
    hosted = false;
    await c.choose(model());
    expect(setSupportsImages).toHaveBeenCalledTimes(1);
  });

  it("a failed model list leaves it empty", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const c = new HostedPanelController({ hostedEnabled: () => false, setSupportsImages: () => {} }, host({ fetchModels: async () => Promise.reject(new Error("offline")) }));
    await c.loadModels();
    expect(c.getState()).toMatchObject({ models: [], loading: false });
  });
});
