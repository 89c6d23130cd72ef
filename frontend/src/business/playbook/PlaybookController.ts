import { Store } from "../../core/state/store";
import { playbookRepository, type Competitor, type CompetitorChanges, type NewCompetitor, type NewObjection, type Objection, type ObjectionChanges, type PlaybookRepository } from "./repository";
import { errorText } from "../../core/errorText";

export interface PlaybookState {
  objections: Objection[];
  competitors: Competitor[];
  isLoading: boolean;
  isSaving: boolean;
  error: string | null;
}


export class PlaybookController extends Store<PlaybookState> {
  constructor(private readonly repository: PlaybookRepository = playbookRepository()) {
    super({ objections: [], competitors: [], isLoading: true, isSaving: false, error: null });
  }

  override start(): void {
    void this.refresh();
  }

  async refresh(): Promise<void> {
    this.update({ isLoading: true });
    try {
      const [objections, competitors] = await Promise.all([this.repository.listObjections(), this.repository.listCompetitors()]);
      this.update({ objections, competitors, error: null });
    } catch (e) {
      console.error("Error fetching playbook:", e);
      this.update({ error: errorText(e, "Failed to fetch playbook") });
    } finally {
      this.update({ isLoading: false });
    }
  }

  clearError(): void {
    this.update({ error: null });
  }

  private async saving<R>(verb: string, noun: string, run: () => Promise<R>): Promise<R> {
    this.update({ isSaving: true });
    try {
      const r = await run();
      await this.refresh();
      return r;
    } catch (e) {
      console.error(`Error ${verb.replace(/e$/, "")}ing ${noun}:`, e);
      this.update({ error: errorText(e, `Failed to ${verb} ${noun}`) });
      throw e;
    } finally {
      this.update({ isSaving: false });
    }
  }

  addObjection = (f: NewObjection) => this.saving("create", "objection", () => this.repository.insertObjection(f));
  editObjection = (id: string, c: ObjectionChanges) => this.saving("update", "objection", () => this.repository.updateObjection(id, c));
  removeObjection = (id: string) => this.saving("delete", "objection", () => this.repository.deleteObjection(id));
  addCompetitor = (f: NewCompetitor) => this.saving("create", "competitor", () => this.repository.insertCompetitor(f));
  editCompetitor = (id: string, c: CompetitorChanges) => this.saving("update", "competitor", () => this.repository.updateCompetitor(id, c));
  removeCompetitor = (id: string) => this.saving("delete", "competitor", () => this.repository.deleteCompetitor(id));

  private async toggle(list: "objections" | "competitors", id: string, write: (id: string, on: boolean) => Promise<void>, noun: string): Promise<void> {
    const flip = () => this.update({ [list]: (this.state[list] as (Objection | Competitor)[]).map((c) => (c.id === id ? { ...c, is_enabled: !c.is_enabled } : c)) } as Partial<PlaybookState>);
    const card = (this.state[list] as (Objection | Competitor)[]).find((c) => c.id === id);
    if (!card) return;
    flip();
    try {
      await write(id, !card.is_enabled);
    } catch (e) {
      flip();
      console.error(`Error toggling ${noun}:`, e);
      throw e;
    }
  }

  toggleObjectionEnabled = (id: string) => this.toggle("objections", id, this.repository.setObjectionEnabled, "objection");
  toggleCompetitorEnabled = (id: string) => this.toggle("competitors", id, this.repository.setCompetitorEnabled, "competitor");
}
