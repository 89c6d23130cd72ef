// State holders of the business settings page over the profile, product and knowledge stores.
import { useCallback, useEffect, useRef, useState } from "react";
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

function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

export function useBusinessInfo() {
  const mounted = useMounted();
  const [businessInfo, setBusinessInfo] = useState<BusinessInfo | null>(null);
  const [isLoading, setLoading] = useState(true);
  const [isSaving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const refresh = useCallback(async () => {
    setLoading(true);
    try {
      const info = await getBusinessInfo();
      if (mounted.current) {
        setBusinessInfo(info);
        setError(null);
      }
    } catch (e) {
      console.error("Error fetching business info:", e);
      if (mounted.current) setError(errorText(e, "Failed to fetch business info"));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [mounted]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const updateInfo = useCallback(
    async (fields: BusinessInfoFields) => {
      setSaving(true);
      try {
        const info = await updateBusinessInfo(fields);
        if (mounted.current) {
          setBusinessInfo(info);
          setError(null);
        }
        return info;
      } catch (e) {
        console.error("Error saving business info:", e);
        if (mounted.current) setError(errorText(e, "Failed to save business info"));
        throw e;
      } finally {
        if (mounted.current) setSaving(false);
      }
    },
    [mounted],
  );

  return { businessInfo, isLoading, isSaving, error, updateInfo, refresh, clearError: () => setError(null) };
}

export function useProducts() {
  const mounted = useMounted();
  const [products, setProducts] = useState<Product[]>([]);
  const [defaultProduct, setDefault] = useState<Product | undefined>();
  const [isLoading, setLoading] = useState(true);
  const [isSaving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  /** Reads both lists; true when they were read (a success clears the last error), false after a failure, which it shows. */
  const load = useCallback(async (): Promise<boolean> => {
    try {
      const [list, def] = await Promise.all([listProducts(), getDefaultProduct()]);
      if (mounted.current) {
        setProducts(list);
        setDefault(def);
        setError(null);
      }
      return true;
    } catch (e) {
      console.error("Error fetching products:", e);
      if (mounted.current) setError(errorText(e, "Failed to fetch products"));
      return false;
    }
  }, [mounted]);

  const refresh = useCallback(async () => {
    setLoading(true);
    try {
      await load();
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [load, mounted]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const change = useCallback(
    async <T,>(run: () => Promise<T>, fallback: string, line: string): Promise<T> => {
      setSaving(true);
      try {
        const result = await run();
        // The change is made even when the lists cannot be read again: it answers, so that a
        // retry edits the saved product instead of adding a second one; the failed read is shown.
        await load();
        return result;
      } catch (e) {
        console.error(line, e);
        if (mounted.current) setError(errorText(e, fallback));
        throw e;
      } finally {
        if (mounted.current) setSaving(false);
      }
    },
    [load, mounted],
  );

  return {
    products,
    defaultProduct,
    isLoading,
    isSaving,
    error,
    createProduct: (fields: ProductFields) => change(() => insertProduct(fields), "Failed to create product", "Error creating product:"),
    updateProduct: (id: string, fields: ProductFields) => change(() => updateProduct(id, fields), "Failed to update product", "Error updating product:"),
    makeDefault: (id: string) => change(() => setDefaultProduct(id), "Failed to set default product", "Error setting default product:"),
    archive: (id: string) => change(() => archiveProduct(id), "Failed to archive product", "Error archiving product:"),
    remove: (id: string) => change(() => deleteProduct(id), "Failed to delete product", "Error deleting product:"),
    getById: (id: string) => products.find((p) => p.id === id),
    refresh,
    clearError: () => setError(null),
  };
}

export function useKnowledgeSources() {
  const mounted = useMounted();
  const [sources, setSources] = useState<KnowledgeSource[]>([]);
  const [isLoading, setLoading] = useState(true);
  const [isSaving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const refresh = useCallback(async () => {
    setLoading(true);
    try {
      const list = await listRagSources();
      if (mounted.current) setSources(list);
    } catch (e) {
      if (mounted.current) setError(errorText(e, "Failed to load sources"));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [mounted]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const saving = useCallback(
    async <T,>(run: () => Promise<T>, fallback: string): Promise<T> => {
      setSaving(true);
      try {
        return await run();
      } catch (e) {
        if (mounted.current) setError(errorText(e, fallback));
        throw e;
      } finally {
        if (mounted.current) setSaving(false);
      }
    },
    [mounted],
  );

  return {
    sources,
    activeSources: sources.filter((s) => s.is_active),
    isLoading,
    isSaving,
    error,
    addSource: (s: NewKnowledgeSource) =>
      saving(async () => {
        const created = await insertRagSource(s);
        if (mounted.current) setSources((list) => [created, ...list]);
        return created;
      }, "Failed to create source"),
    editSource: (id: string, fields: Partial<NewKnowledgeSource>) =>
      saving(async () => {
        const updated = await updateRagSource(id, fields);
        if (mounted.current) setSources((list) => list.map((x) => (x.id === id ? updated : x)));
        return updated;
      }, "Failed to update source"),
    toggleSource: async (id: string) => {
      const before = sources.find((s) => s.id === id);
      if (!before) return;
      setSources((list) => list.map((x) => (x.id === id ? { ...x, is_active: !before.is_active } : x)));
      try {
        await setRagSourceActive(id, !before.is_active);
      } catch (e) {
        if (mounted.current) {
          setSources((list) => list.map((x) => (x.id === id ? { ...x, is_active: before.is_active } : x)));
          setError(errorText(e, "Failed to update source"));
        }
        throw e;
      }
    },
    removeSource: (id: string) =>
      saving(async () => {
        const gone = await deleteRagSource(id);
        if (mounted.current) setSources((list) => list.filter((x) => x.id !== id));
        return gone;
      }, "Failed to delete source"),
    getById: (id: string) => sources.find((s) => s.id === id),
    refresh,
    clearError: () => setError(null),
  };
}
