// The business settings page's state over the profile, product and knowledge stores: plain
// classes that load on mount, and keep the last failure's text for the page to show.
import { getBusinessInfo, updateBusinessInfo, type BusinessInfo, type BusinessInfoFields } from "../core/data/business";
import {
  deleteRagSource,
  insertRagSource,
  listRagSources,
  setRagSourceActive,
  updateRagSource,
  type KnowledgeSource,
  type NewKnowledgeSource,
} from "../core/data/knowledgeSources";
import {
  archiveProduct,
  deleteProduct,
  getDefaultProduct,
  insertProduct,
  listProducts,
  setDefaultProduct,
  updateProduct,
  type Product,
  type ProductFields,
} from "../core/data/products";
import { errorText } from "../core/errorText";
import { Store } from "../core/state/store";

interface Progress {
  isLoading: boolean;
  isSaving: boolean;
  error: string | null;
}
const LOADING: Progress = { isLoading: true, isSaving: false, error: null };

export interface BusinessInfoState extends Progress {
  businessInfo: BusinessInfo | null;
}

export class BusinessInfoController extends Store<BusinessInfoState> {
  constructor() {
    super({ ...LOADING, businessInfo: null });
  }

  override start(): void {
    void this.refresh();
  }

  refresh = async (): Promise<void> => {
    this.update({ isLoading: true });
    try {
      this.update({ businessInfo: await getBusinessInfo(), error: null });
    } catch (e) {
      console.error("Error fetching business info:", e);
      this.update({ error: errorText(e, "Failed to fetch business info") });
    } finally {
      this.update({ isLoading: false });
    }
  };

  updateInfo = async (fields: BusinessInfoFields): Promise<BusinessInfo> => {
    this.update({ isSaving: true });
    try {
      const info = await updateBusinessInfo(fields);
      this.update({ businessInfo: info, error: null });
      return info;
    } catch (e) {
      console.error("Error saving business info:", e);
      this.update({ error: errorText(e, "Failed to save business info") });
      throw e;
    } finally {
      this.update({ isSaving: false });
    }
  };

  clearError = (): void => this.update({ error: null });
}

export interface ProductsState extends Progress {
  products: Product[];
  defaultProduct: Product | undefined;
}

export class ProductsController extends Store<ProductsState> {
  constructor() {
    super({ ...LOADING, products: [], defaultProduct: undefined });
  }

  override start(): void {
    void this.refresh();
  }

  /** Reads both lists; true when they were read (a success clears the last error), false after a failure, which it shows. */
  private async load(): Promise<boolean> {
    try {
      const [products, defaultProduct] = await Promise.all([listProducts(), getDefaultProduct()]);
      this.update({ products, defaultProduct, error: null });
      return true;
    } catch (e) {
      console.error("Error fetching products:", e);
      this.update({ error: errorText(e, "Failed to fetch products") });
      return false;
    }
  }

  refresh = async (): Promise<void> => {
    this.update({ isLoading: true });
    try {
      await this.load();
    } finally {
      this.update({ isLoading: false });
    }
  };

  private async change<T>(run: () => Promise<T>, fallback: string, line: string): Promise<T> {
    this.update({ isSaving: true });
    try {
      const result = await run();
      // The change is made even when the lists cannot be read again: it answers, so that a
      // retry edits the saved product instead of adding a second one; the failed read is shown.
      await this.load();
      return result;
    } catch (e) {
      console.error(line, e);
      this.update({ error: errorText(e, fallback) });
      throw e;
    } finally {
      this.update({ isSaving: false });
    }
  }

  createProduct = (fields: ProductFields) => this.change(() => insertProduct(fields), "Failed to create product", "Error creating product:");
  updateProduct = (id: string, fields: ProductFields) => this.change(() => updateProduct(id, fields), "Failed to update product", "Error updating product:");
  makeDefault = (id: string) => this.change(() => setDefaultProduct(id), "Failed to set default product", "Error setting default product:");
  archive = (id: string) => this.change(() => archiveProduct(id), "Failed to archive product", "Error archiving product:");
  remove = (id: string) => this.change(() => deleteProduct(id), "Failed to delete product", "Error deleting product:");
  getById = (id: string) => this.state.products.find((p) => p.id === id);
  clearError = (): void => this.update({ error: null });
}

export interface KnowledgeSourcesState extends Progress {
  sources: KnowledgeSource[];
}

export class KnowledgeSourcesController extends Store<KnowledgeSourcesState> {
  constructor() {
    super({ ...LOADING, sources: [] });
  }

  override start(): void {
    void this.refresh();
  }

  refresh = async (): Promise<void> => {
    this.update({ isLoading: true });
    try {
      this.update({ sources: await listRagSources() });
    } catch (e) {
      this.update({ error: errorText(e, "Failed to load sources") });
    } finally {
      this.update({ isLoading: false });
    }
  };

  private async saving<T>(run: () => Promise<T>, fallback: string): Promise<T> {
    this.update({ isSaving: true });
    try {
      return await run();
    } catch (e) {
      this.update({ error: errorText(e, fallback) });
      throw e;
    } finally {
      this.update({ isSaving: false });
    }
  }

  private edit(change: (list: KnowledgeSource[]) => KnowledgeSource[]): void {
    this.update({ sources: change(this.state.sources) });
  }

  addSource = (s: NewKnowledgeSource) =>
    this.saving(async () => {
      const created = await insertRagSource(s);
      this.edit((list) => [created, ...list]);
      return created;
    }, "Failed to create source");

  editSource = (id: string, fields: Partial<NewKnowledgeSource>) =>
    this.saving(async () => {
      const updated = await updateRagSource(id, fields);
      this.edit((list) => list.map((x) => (x.id === id ? updated : x)));
      return updated;
    }, "Failed to update source");

  toggleSource = async (id: string): Promise<void> => {
    const before = this.state.sources.find((s) => s.id === id);
    if (!before) return;
    this.edit((list) => list.map((x) => (x.id === id ? { ...x, is_active: !before.is_active } : x)));
    try {
      await setRagSourceActive(id, !before.is_active);
    } catch (e) {
      this.edit((list) => list.map((x) => (x.id === id ? { ...x, is_active: before.is_active } : x)));
      this.update({ error: errorText(e, "Failed to update source") });
      throw e;
    }
  };

  removeSource = (id: string) =>
    this.saving(async () => {
      const gone = await deleteRagSource(id);
      this.edit((list) => list.filter((x) => x.id !== id));
      return gone;
    }, "Failed to delete source");

  getById = (id: string) => this.state.sources.find((s) => s.id === id);
  clearError = (): void => this.update({ error: null });
}
