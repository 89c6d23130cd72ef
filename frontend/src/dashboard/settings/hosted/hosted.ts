// Hosted mode: the model list, the chosen model kept in the back end's settings file, and the
// texts of the panel and the usage card.
import { hosted, secureStorage, type Model } from "../../../core/host/commands";
import { SELECTED_HOSTED_MODEL_KEY } from "../../../core/settings/keys";
import { Store } from "../../../core/state/store";

export type { Model };

export const takesImages = (m: Pick<Model, "modality"> | null | undefined): boolean => typeof m?.modality === "string" && m.modality.includes("image");

function compact(n: number, unit: number, suffix: string): string {
  return `${(n / unit).toFixed(1).replace(/\.0$/, "")}${suffix}`;
}

export function formatCompactNumber(n: number): string {
  if (n >= 1_000_000_000) return compact(n, 1_000_000_000, "B");
  if (n >= 1_000_000) return compact(n, 1_000_000, "M");
  if (n >= 1_000) return compact(n, 1_000, "K");
  return String(n);
}

/** "Openai, Anthropic, and Google" from the listed models' providers, in order of first appearance. */
export function providersPhrase(models: Pick<Model, "provider">[]): string {
  const names: string[] = [];
  for (const m of models) {
    if (!m.provider) continue;
    const n = m.provider[0].toUpperCase() + m.provider.slice(1);
    if (!names.includes(n)) names.push(n);
  }
  if (names.length <= 1) return names[0] ?? "";
  if (names.length === 2) return `${names[0]} and ${names[1]}`;
  return `${names.slice(0, -1).join(", ")}, and ${names.at(-1)}`;
}

/** One day of the hosted service's usage, as the dashboard draws it. */
export interface UsageEntry {
  date: string | number;
  requests: number;
}

/** A usage date: "YYYY-MM-DD" is a day of the user's calendar, not midnight UTC. */
export function usageDate(value: string | number): Date {
  if (typeof value === "string") {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
    if (m) return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  }
  return new Date(value);
}

export interface HostedHost {
  readSettings(): Promise<Record<string, unknown> | null>;
  fetchModels(): Promise<Model[]>;
  saveModel(text: string): Promise<unknown>;
}

export const hostedHost: HostedHost = {
  readSettings: async () => (await secureStorage.get()) as unknown as Record<string, unknown> | null,
  fetchModels: () => hosted.fetchModels(),
  saveModel: (text) => secureStorage.save([{ key: SELECTED_HOSTED_MODEL_KEY, value: text }]),
};

export interface HostedState {
  models: Model[];
  loading: boolean;
  selected: Model | null;
  error: string | null;
}

export class HostedPanelController extends Store<HostedState> {
  constructor(
    private readonly app: { hostedEnabled: () => boolean; setSupportsImages: (v: boolean) => void },
    private readonly host: HostedHost = hostedHost,
  ) {
    super({ models: [], loading: false, selected: null, error: null });
  }

  override start(): void {
    void this.readChosen();
    void this.loadModels();
  }

  async readChosen(): Promise<void> {
    try {
      const record = await this.host.readSettings();
      const text = record?.[SELECTED_HOSTED_MODEL_KEY];
      if (typeof text !== "string" || !text) return;
      try {
        this.update({ selected: JSON.parse(text) as Model });
      } catch (e) {
        console.error("Failed to parse stored model:", e);
      }
    } catch (e) {
      console.error("Failed to read settings:", e);
    }
  }

  async loadModels(): Promise<void> {
    this.update({ loading: true });
    try {
      this.update({ models: await this.host.fetchModels() });
    } catch (e) {
      console.error("Failed to fetch models:", e);
      this.update({ models: [] });
    } finally {
      this.update({ loading: false });
    }
  }

  async choose(model: Model): Promise<void> {
    this.update({ selected: model });
    if (this.app.hostedEnabled()) this.app.setSupportsImages(takesImages(model));
    try {
      await this.host.saveModel(JSON.stringify(model));
    } catch (e) {
      console.error("Failed to save model selection:", e);
      this.update({ error: "Failed to save model selection." });
    }
  }
}
