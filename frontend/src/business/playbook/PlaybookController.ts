import { Store } from "../../core/state/store";
import { playbookRepository, type Competitor, type CompetitorChanges, type NewCompetitor, type NewObjection, type Objection, type ObjectionChanges, type PlaybookRepository } from "./repository";
import { attempt, followedBy, shown } from "../../core/state/attempt";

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

  private readonly page = { show: (error: string) => this.update({ error }) };

  refresh(): Promise<void> {
    return attempt({ ...this.page, log: "Error fetching playbook:", text: "Failed to fetch playbook", busy: (isLoading) => this.update({ isLoading }) }, async () => {
      const [objections, competitors] = await Promise.all([this.repository.listObjections(), this.repository.listCompetitors()]);
      this.update({ objections, competitors, error: null });
    }).catch(shown);
  }

  clearError(): void {
    this.update({ error: null });
  }

  private readonly saving = { ...this.page, busy: (isSaving: boolean) => this.update({ isSaving }) };
  // A card change answers once the lists were read again (a failed read shows its own error).
  private readonly thenRefresh = <R>(run: () => Promise<R>) => followedBy(run, () => this.refresh());

  addObjection = (f: NewObjection) =>
    attempt({ ...this.saving, log: "Error creating objection:", text: "Failed to create objection" }, this.thenRefresh(() => this.repository.insertObjection(f)));
  editObjection = (id: string, c: ObjectionChanges) =>
    attempt({ ...this.saving, log: "Error updating objection:", text: "Failed to update objection" }, this.thenRefresh(() => this.repository.updateObjection(id, c)));
  removeObjection = (id: string) =>
    attempt({ ...this.saving, log: "Error deleting objection:", text: "Failed to delete objection" }, this.thenRefresh(() => this.repository.deleteObjection(id)));
  addCompetitor = (f: NewCompetitor) =>
    attempt({ ...this.saving, log: "Error creating competitor:", text: "Failed to create competitor" }, this.thenRefresh(() => this.repository.insertCompetitor(f)));
  editCompetitor = (id: string, c: CompetitorChanges) =>
    attempt({ ...this.saving, log: "Error updating competitor:", text: "Failed to update competitor" }, this.thenRefresh(() => this.repository.updateCompetitor(id, c)));
  removeCompetitor = (id: string) =>
    attempt({ ...this.saving, log: "Error deleting competitor:", text: "Failed to delete competitor" }, this.thenRefresh(() => this.repository.deleteCompetitor(id)));

  private async toggle(list: "objections" | "competitors", id: string, write: (id: string, on: boolean) => Promise<void>, noun: string): Promise<void> {
    const flip = () => this.update({ [list]: (this.state[list] as (Objection | Competitor)[]).map((c) => (c.id === id ? { ...c, is_enabled: !c.is_enabled } : c)) } as Partial<PlaybookState>);
    const card = (this.state[list] as (Objection | Competitor)[]).find((c) => c.id === id);
    if (!card) return;
    flip();
    await attempt({ log: `Error toggling ${noun}:` }, () =>
      write(id, !card.is_enabled).catch((e: unknown) => {
        flip();
        throw e;
      }),
    );
  }

  toggleObjectionEnabled = (id: string) => this.toggle("objections", id, this.repository.setObjectionEnabled, "objection");
  toggleCompetitorEnabled = (id: string) => this.toggle("competitors", id, this.repository.setCompetitorEnabled, "competitor");
}
