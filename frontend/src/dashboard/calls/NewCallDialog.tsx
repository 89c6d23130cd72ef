import { useEffect, useState } from "react";
import { useNavigate } from "react-router-dom";
import { listProducts, type Product } from "../../core/data/products";
import { Button } from "../../core/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../core/ui/dialog";
import { Input } from "../../core/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../core/ui/select";
import { useController } from "../../core/state/hooks";
import { languageLabel, searchLanguages } from "./languages";
import { NewCallController, NO_PRODUCT } from "./NewCallController";

export function ProductPicker({ selectedProductId, onSelect }: { selectedProductId: string | undefined; onSelect: (value: string) => void }) {
  const navigate = useNavigate();
  const [products, setProducts] = useState<Product[] | null>(null);
  useEffect(() => {
    let live = true;
    listProducts().then(
      (p) => live && setProducts(p),
      (e) => {
        console.error("Failed to load products:", e);
        if (live) setProducts([]);
      },
    );
    return () => {
      live = false;
    };
  }, []);
  if (products === null) return <p className="text-sm text-muted-foreground">Loading products...</p>;
  if (products.length === 0) {
    return (
      <div className="flex flex-col gap-2 rounded-md border border-dashed p-3 text-sm">
        <p className="text-muted-foreground">No products found. Create a product first to associate with this call.</p>
        <Button variant="outline" size="sm" className="self-start" onClick={() => navigate("/business-settings")}>
          Go to Products Settings
        </Button>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-1.5">
      <label className="text-sm font-medium" htmlFor="new-call-product">
        Product (Optional)
      </label>
      {/* An empty value shows the placeholder until a product (or none) is chosen. */}
      <Select value={selectedProductId ?? ""} onValueChange={onSelect}>
        <SelectTrigger id="new-call-product">
          <SelectValue placeholder="Select a product for this call" />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value={NO_PRODUCT}>None (use default product)</SelectItem>
          {products.map((p) => (
            <SelectItem key={p.id} value={p.id}>
              <span className="flex flex-col">
                <span>{p.name}</span>
                {p.tagline && <span className="text-xs text-muted-foreground">{p.tagline}</span>}
              </span>
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      <p className="text-xs text-muted-foreground">Choose a product to use its context, objections, and battle cards during this call.</p>
    </div>
  );
}

export function NewCallDialog({ isOpen, onOpenChange, controller: given }: { isOpen: boolean; onOpenChange: (open: boolean) => void; controller?: NewCallController }) {
  const navigate = useNavigate();
  const [state, controller] = useController(() => given ?? new NewCallController());
  const languages = searchLanguages(state.languageSearch);
  const create = async () => {
    const id = await controller.submit();
    if (!id) return;
    navigate(`/chats/view/${id}`);
    onOpenChange(false);
  };
  return (
    <Dialog open={isOpen} onOpenChange={(open) => !state.isCreating && onOpenChange(open)}>
      <DialogContent data-testid="new-call-dialog">
        <DialogTitle>New Call Session</DialogTitle>
        <DialogDescription>Create a new sales call session. You can start typing right away or set an initial prompt.</DialogDescription>
        <div className="flex flex-col gap-4">
          <div className="flex flex-col gap-1.5">
            <label className="text-sm font-medium" htmlFor="new-call-title">
              Session Title *
            </label>
            <Input
              id="new-call-title"
              autoFocus
              placeholder="e.g., Pricing Discussion with Acme Corp"
              value={state.title}
              onChange={(e) => controller.setTitle(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void create();
              }}
            />
          </div>
          <ProductPicker selectedProductId={state.productChoice} onSelect={controller.setProduct} />
          <div className="flex flex-col gap-1.5">
            <label className="text-sm font-medium" htmlFor="new-call-language">
              Response Language
            </label>
            <Input placeholder="Search languages..." value={state.languageSearch} onChange={(e) => controller.setLanguageSearch(e.target.value)} />
            <Select value={state.language} onValueChange={controller.setLanguage}>
              <SelectTrigger id="new-call-language">
                <SelectValue>{languageLabel(state.language) ?? "Select language"}</SelectValue>
              </SelectTrigger>
              <SelectContent className="max-h-[300px] overflow-y-auto">
                {languages.length === 0 && <p className="px-2 py-1.5 text-sm text-muted-foreground">No languages found</p>}
                {languages.map((l) => (
                  <SelectItem key={l.code} value={l.code}>
                    <span className="flex w-full items-center justify-between gap-3">
                      <span>
                        {l.nativeName} <span className="text-muted-foreground">({l.name})</span>
                      </span>
                      <span className="text-xs text-muted-foreground">{l.code}</span>
                    </span>
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
            <p className="text-xs text-muted-foreground">AI will respond in the selected language</p>
          </div>
        </div>
        <div className="flex justify-end gap-2">
          <Button variant="outline" disabled={state.isCreating} onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button disabled={!controller.canCreate()} onClick={() => void create()}>
            {state.isCreating ? "Creating..." : "Create Session"}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
