// The new-call dialog's fields and its one action.
import { createConversation } from "../../core/data/conversations";
import { makeRecordId } from "../../core/data/ids";
import { Store } from "../../core/state/store";
import { DEFAULT_LANGUAGE } from "./languages";

export const NO_PRODUCT = "none";

export interface NewCallState {
  title: string;
  productId: string | undefined;
  /** What the product picker shows: nothing until a choice is made, then NO_PRODUCT or an id. */
  productChoice: string | undefined;
  language: string;
  languageSearch: string;
  isCreating: boolean;
}

const FRESH: Omit<NewCallState, "isCreating"> = { title: "", productId: undefined, productChoice: undefined, language: DEFAULT_LANGUAGE, languageSearch: "" };

export class NewCallController extends Store<NewCallState> {
  constructor(private readonly create = createConversation) {
    super({ ...FRESH, isCreating: false });
  }

  setTitle = (title: string) => this.update({ title });
  setProduct = (value: string) => this.update({ productId: value === NO_PRODUCT ? undefined : value, productChoice: value });
  setLanguage = (language: string) => this.update({ language });
  setLanguageSearch = (languageSearch: string) => this.update({ languageSearch });

  canCreate(): boolean {
    return this.state.title.trim() !== "" && !this.state.isCreating;
  }

  /** The new conversation's id, with the fields back at their defaults; undefined when it failed (fields kept). */
  async submit(): Promise<string | undefined> {
    if (!this.canCreate()) return undefined;
    this.update({ isCreating: true });
    const id = makeRecordId("conv");
    try {
      await this.create(id, this.state.title.trim(), undefined, this.state.productId, this.state.language);
      this.update({ ...FRESH });
      return id;
    } catch (e) {
      console.error("Failed to create conversation:", e);
      return undefined;
    } finally {
      this.update({ isCreating: false });
    }
  }
}
