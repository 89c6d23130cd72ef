// The business settings page's state over the profile, product and knowledge stores: plain
// classes that load on mount, and keep the last failure's text for the page to show.
import { getBusinessInfo, updateBusinessInfo, type BusinessInfo, type BusinessInfoFields } from "../core/data/business";
import {
  deleteRagSource,
  insertRagSource,
  linkRagSourceToProduct,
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
  storeProductDocument,
  updateProduct,
  type Product,
  type ProductFields,
} from "../core/data/products";
import { attempt, followedBy, shown } from "../core/state/attempt";
import { Store } from "../core/state/store";
import { documentText } from "./documents";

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

  private readonly page = { show: (error: string) => this.update({ error }) };

  refresh = (): Promise<void> =>
    attempt({ ...this.page, log: "Error fetching business info:", text: "Failed to fetch business info", busy: (isLoading) => this.update({ isLoading }) }, async () => {
      this.update({ businessInfo: await getBusinessInfo(), error: null });
    }).catch(shown);

  updateInfo = (fields: BusinessInfoFields): Promise<BusinessInfo> =>
    attempt({ ...this.page, log: "Error saving business info:", text: "Failed to save business info", busy: (isSaving) => this.update({ isSaving }) }, async () => {
      const info = await updateBusinessInfo(fields);
      this.update({ businessInfo: info, error: null });
      return info;
    });

  clearError = (): void => this.update({ error: null });
}

export interface PickedDocument {
  key: number;
  name: string;
  size: number;
  storedName: string;
  text: string;
}

export interface ProductForm {
  name: string;
  tagline: string;
  description: string;
  pricing: string;
  target_persona: string;
  proof_points: string;
  key_features: string[];
  use_cases: string[];
}

function formOf(p: Product | null): ProductForm {
  if (!p) return { name: "", tagline: "", description: "", pricing: "", target_persona: "", proof_points: "", key_features: [], use_cases: [] };
  return {
    name: p.name,
    tagline: p.tagline,
    description: p.description,
    pricing: p.pricing,
    target_persona: p.target_persona,
    proof_points: p.proof_points,
    key_features: [...p.key_features],
    use_cases: [...p.use_cases],
  };
}

/** The product dialog: the form, the documents picked for it, and its save. */
export interface ProductDialogState {
  open: boolean;
  /**
   * The product the save writes: the one the dialog opened on, else none until a save stored a
   * new one and then failed, so the retry edits it instead of adding another. A save under way
   * never changes it, so the title and the button's text hold to the end of the save.
   */
  productId: string | null;
  form: ProductForm;
  files: PickedDocument[];
  /** By file name, as typed. */
  descriptions: Record<string, string>;
  pickMessages: string[];
  error: string | null;
  busy: boolean;
  reading: boolean;
}

function dialogOn(product: Product | null, open: boolean): ProductDialogState {
  return { open, productId: product?.id ?? null, form: formOf(product), files: [], descriptions: {}, pickMessages: [], error: null, busy: false, reading: false };
}

export interface ProductsState extends Progress {
  products: Product[];
  defaultProduct: Product | undefined;
  dialog: ProductDialogState;
}

export class ProductsController extends Store<ProductsState> {
  private nextDocumentKey = 1;

  constructor() {
    super({ ...LOADING, products: [], defaultProduct: undefined, dialog: dialogOn(null, false) });
  }

  override start(): void {
    void this.refresh();
  }

  private readonly page = { show: (error: string) => this.update({ error }) };
  private readonly saving = { ...this.page, busy: (isSaving: boolean) => this.update({ isSaving }) };

  /** Reads both lists; true when they were read (a success clears the last error), false after a failure, which it shows. */
  private load(): Promise<boolean> {
    return attempt({ ...this.page, log: "Error fetching products:", text: "Failed to fetch products" }, async () => {
      const [products, defaultProduct] = await Promise.all([listProducts(), getDefaultProduct()]);
      this.update({ products, defaultProduct, error: null });
    }).then(
      () => true,
      () => false,
    );
  }

  refresh = async (): Promise<void> => {
    this.update({ isLoading: true });
    try {
      await this.load();
    } finally {
      this.update({ isLoading: false });
    }
  };

  // The change is made even when the lists cannot be read again: it answers, so that a retry
  // edits the saved product instead of adding a second one; the failed read is shown.
  private readonly thenLoad = <T>(run: () => Promise<T>) => followedBy(run, () => this.load());

  createProduct = (fields: ProductFields) =>
    attempt({ ...this.saving, log: "Error creating product:", text: "Failed to create product" }, this.thenLoad(() => insertProduct(fields)));
  updateProduct = (id: string, fields: ProductFields) =>
    attempt({ ...this.saving, log: "Error updating product:", text: "Failed to update product" }, this.thenLoad(() => updateProduct(id, fields)));
  makeDefault = (id: string) =>
    attempt({ ...this.saving, log: "Error setting default product:", text: "Failed to set default product" }, this.thenLoad(() => setDefaultProduct(id)));
  archive = (id: string) => attempt({ ...this.saving, log: "Error archiving product:", text: "Failed to archive product" }, this.thenLoad(() => archiveProduct(id)));
  remove = (id: string) => attempt({ ...this.saving, log: "Error deleting product:", text: "Failed to delete product" }, this.thenLoad(() => deleteProduct(id)));
  getById = (id: string) => this.state.products.find((p) => p.id === id);
  clearError = (): void => this.update({ error: null });

  // --- the product dialog ---

  private editDialog(change: Partial<ProductDialogState> | ((d: ProductDialogState) => Partial<ProductDialogState>)): void {
    const d = this.state.dialog;
    this.update({ dialog: { ...d, ...(typeof change === "function" ? change(d) : change) } });
  }

  /** Opens on a product to edit, or on an empty form for a new one. */
  openDialog = (product: Product | null): void => this.update({ dialog: dialogOn(product, true) });
  closeDialog = (): void => this.editDialog({ open: false });

  setFormField = <K extends keyof ProductForm>(key: K, value: ProductForm[K]): void => this.editDialog((d) => ({ form: { ...d.form, [key]: value } }));

  /** Reads the picked files; the ones that cannot be read are named with the reason instead. */
  pickDocuments = async (picked: File[]): Promise<void> => {
    if (picked.length === 0) return;
    this.editDialog({ reading: true });
    const messages: string[] = [];
    const added: PickedDocument[] = [];
    for (const file of picked) {
      const read = await documentText(file);
      if (read.ok) added.push({ key: this.nextDocumentKey++, name: file.name, size: file.size, storedName: read.storedName, text: read.text });
      else messages.push(read.message);
    }
    this.editDialog((d) => ({ files: [...d.files, ...added], pickMessages: messages, reading: false }));
  };

  removeDocument = (doc: PickedDocument): void =>
    this.editDialog((d) => {
      const descriptions = { ...d.descriptions };
      delete descriptions[doc.name];
      return { files: d.files.filter((x) => x.key !== doc.key), descriptions };
    });

  describeDocument = (name: string, text: string): void => this.editDialog((d) => ({ descriptions: { ...d.descriptions, [name]: text } }));

  /** The product, then each document stored, listed as knowledge and linked to it; closes when all is done. */
  saveDialog = async (): Promise<void> => {
    const { form, files, descriptions } = this.state.dialog;
    let id = this.state.dialog.productId;
    this.editDialog({ error: null });
    const failed = { log: "Failed to save product with documents:", show: (error: string) => this.editDialog({ error, productId: id }), busy: (busy: boolean) => this.editDialog({ busy }) };
    await attempt(failed, async () => {
      const values: ProductFields = { ...form };
      if (id) await this.updateProduct(id, values);
      else id = (await this.createProduct(values)).id;
      for (const doc of files) {
        const path = await storeProductDocument(doc.storedName, new TextEncoder().encode(doc.text));
        const source = await insertRagSource({
          title: doc.name,
          description: descriptions[doc.name]?.trim() || `Document for ${form.name}`,
          source_type: "file",
          source_value: path,
        });
        await linkRagSourceToProduct(id, source.id, "general");
        // Attached: a retry after a later failure does not attach it twice.
        this.editDialog((d) => ({ files: d.files.filter((x) => x.key !== doc.key) }));
      }
      this.closeDialog();
    }).catch(shown);
  };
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

  private readonly page = { show: (error: string) => this.update({ error }) };
  private readonly saving = { ...this.page, busy: (isSaving: boolean) => this.update({ isSaving }) };

  refresh = (): Promise<void> =>
    attempt({ ...this.page, text: "Failed to load sources", busy: (isLoading) => this.update({ isLoading }) }, async () => {
      this.update({ sources: await listRagSources() });
    }).catch(shown);

  private edit(change: (list: KnowledgeSource[]) => KnowledgeSource[]): void {
    this.update({ sources: change(this.state.sources) });
  }

  addSource = (s: NewKnowledgeSource) =>
    attempt({ ...this.saving, text: "Failed to create source" }, async () => {
      const created = await insertRagSource(s);
      this.edit((list) => [created, ...list]);
      return created;
    });

  editSource = (id: string, fields: Partial<NewKnowledgeSource>) =>
    attempt({ ...this.saving, text: "Failed to update source" }, async () => {
      const updated = await updateRagSource(id, fields);
      this.edit((list) => list.map((x) => (x.id === id ? updated : x)));
      return updated;
    });

  toggleSource = async (id: string): Promise<void> => {
    const before = this.state.sources.find((s) => s.id === id);
    if (!before) return;
    const flip = (on: boolean) => this.edit((list) => list.map((x) => (x.id === id ? { ...x, is_active: on } : x)));
    flip(!before.is_active);
    await attempt({ ...this.page, text: "Failed to update source" }, () =>
      setRagSourceActive(id, !before.is_active).catch((e: unknown) => {
        flip(before.is_active);
        throw e;
      }),
    );
  };

  removeSource = (id: string) =>
    attempt({ ...this.saving, text: "Failed to delete source" }, async () => {
      const gone = await deleteRagSource(id);
      this.edit((list) => list.filter((x) => x.id !== id));
      return gone;
    });

  getById = (id: string) => this.state.sources.find((s) => s.id === id);
  clearError = (): void => this.update({ error: null });
}
