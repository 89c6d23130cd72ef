import { useState } from "react";
import { MoreVertical, Package, Plus } from "lucide-react";
import type { Product } from "../core/data/products";
import { Badge } from "../core/ui/badge";
import { Button } from "../core/ui/button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../core/ui/dropdown-menu";
import { cn } from "../core/ui/cn";
import { DeleteConfirmDialog } from "../core/views/DeleteConfirmDialog";
import { EmptyState } from "../core/views/EmptyState";
import { useProducts } from "./dataHooks";
import { ProductDialog } from "./ProductDialog";

function ProductCard({ product, onMakeDefault, onEdit, onDelete }: { product: Product; onMakeDefault: () => void; onEdit: () => void; onDelete: () => void }) {
  const features = product.key_features;
  return (
    <div data-testid="product-card" className={cn("flex flex-col gap-2 rounded-lg border p-4", product.isDefault && "border-primary bg-primary/5")}>
      <div className="flex items-start justify-between gap-2">
        <div className="flex min-w-0 flex-col gap-1">
          {product.isDefault && <Badge>Default</Badge>}
          <h3 className="truncate font-medium">{product.name}</h3>
          {product.tagline && <p className="text-sm text-muted-foreground">{product.tagline}</p>}
        </div>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="icon" aria-label={`Actions for ${product.name}`}>
              <MoreVertical />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            {!product.isDefault && <DropdownMenuItem onSelect={onMakeDefault}>Set as Default</DropdownMenuItem>}
            <DropdownMenuItem onSelect={onEdit}>Edit</DropdownMenuItem>
            <DropdownMenuItem onSelect={onDelete}>Delete</DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
      <p className="line-clamp-3 text-sm">{product.description || "No description yet"}</p>
      {features.length > 0 && (
        <div className="flex flex-wrap gap-1">
          {features.slice(0, 3).map((f, i) => (
            <Badge key={`${i}-${f}`} variant="secondary">
              {f}
            </Badge>
          ))}
          {features.length > 3 && <Badge variant="outline">+{features.length - 3}</Badge>}
        </div>
      )}
      {product.pricing && <p className="mt-auto text-sm font-medium">{product.pricing}</p>}
    </div>
  );
}

export function ProductsTab() {
  const controller = useProducts();
  const { products, isLoading, error } = controller;
  const [toDelete, setToDelete] = useState<Product | null>(null);

  if (isLoading && products.length === 0) return <p className="py-6 text-sm text-muted-foreground">Loading...</p>;

  const n = products.length;
  return (
    <div className="flex flex-col gap-4 py-4" data-testid="products-tab">
      <div className="flex items-center justify-between gap-4">
        <p className="text-sm text-muted-foreground">
          {n === 0 ? "Add the products you sell to power live call cards." : `${n} ${n === 1 ? "product" : "products"} — default loads at call start`}
        </p>
        <Button onClick={() => controller.openDialog(null)}>
          <Plus />
          Add Product
        </Button>
      </div>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      {n === 0 ? (
        <div className="rounded-lg border border-dashed">
          <EmptyState icon={Package} title="No products yet" description="Add a product to enable objection killer and battle cards during calls" />
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          {products.map((p) => (
            <ProductCard
              key={p.id}
              product={p}
              onMakeDefault={() => void controller.makeDefault(p.id).catch(() => {})}
              onEdit={() => controller.openDialog(p)}
              onDelete={() => setToDelete(p)}
            />
          ))}
        </div>
      )}
      <ProductDialog dialog={controller.dialog} actions={controller} />
      {/* A failure stays open; the tab shows the error. */}
      <DeleteConfirmDialog
        open={toDelete !== null}
        title="Delete Product"
        question={`Are you sure you want to delete "${toDelete?.name ?? ""}"?`}
        note="This will permanently remove the product and any associated objections and battle cards linked only to it."
        onClose={() => setToDelete(null)}
        onDelete={() => (toDelete ? controller.remove(toDelete.id) : Promise.resolve())}
      />
    </div>
  );
}
