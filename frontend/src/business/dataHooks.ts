// The business settings page's hooks: one controller per mounted view, its state and actions in one value.
import { useController } from "../core/state/hooks";
import { BusinessInfoController, KnowledgeSourcesController, ProductsController } from "./controllers";

export function useBusinessInfo() {
  const [state, c] = useController(() => new BusinessInfoController());
  return { ...state, updateInfo: c.updateInfo, refresh: c.refresh, clearError: c.clearError };
}

export function useProducts() {
  const [state, c] = useController(() => new ProductsController());
  return {
    ...state,
    createProduct: c.createProduct,
    updateProduct: c.updateProduct,
    makeDefault: c.makeDefault,
    archive: c.archive,
    remove: c.remove,
    getById: c.getById,
    refresh: c.refresh,
    clearError: c.clearError,
    openDialog: c.openDialog,
    closeDialog: c.closeDialog,
    setFormField: c.setFormField,
    pickDocuments: c.pickDocuments,
    removeDocument: c.removeDocument,
    describeDocument: c.describeDocument,
    saveDialog: c.saveDialog,
  };
}

export function useKnowledgeSources() {
  const [state, c] = useController(() => new KnowledgeSourcesController());
  return {
    ...state,
    activeSources: state.sources.filter((s) => s.is_active),
    addSource: c.addSource,
    editSource: c.editSource,
    toggleSource: c.toggleSource,
    removeSource: c.removeSource,
    getById: c.getById,
    refresh: c.refresh,
    clearError: c.clearError,
  };
}
