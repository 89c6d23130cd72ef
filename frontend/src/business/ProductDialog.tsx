import { useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Plus, Upload, X } from "lucide-react";
import { Badge } from "../core/ui/badge";
import { Button } from "../core/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../core/ui/dialog";
import { Input } from "../core/ui/input";
import { Textarea } from "../core/ui/textarea";
import type { ProductDialogState, ProductForm, ProductsController } from "./controllers";
import { DOCUMENT_ACCEPT } from "./documents";

function Row({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {children}
    </div>
  );
}

// The entry being typed stays with its input; what the save reads is the controller's.
function ListInput({
  id,
  label,
  placeholder,
  items,
  disabled,
  onChange,
}: {
  id: string;
  label: string;
  placeholder: string;
  items: string[];
  disabled: boolean;
  onChange: (items: string[]) => void;
}) {
  const [text, setText] = useState("");
  const add = () => {
    const t = text.trim();
    if (!t) return;
    onChange([...items, t]);
    setText("");
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      add();
    }
  };
  return (
    <Row id={id} label={label}>
      <div className="flex gap-2">
        <Input id={id} placeholder={placeholder} value={text} onChange={(e) => setText(e.target.value)} onKeyDown={onKey} disabled={disabled} />
        <Button variant="outline" size="icon" aria-label={`Add ${label}`} onClick={add} disabled={disabled || !text.trim()}>
          <Plus />
        </Button>
      </div>
      {items.length > 0 && (
        <div className="flex flex-wrap gap-1">
          {items.map((item, i) => (
            <Badge key={`${i}-${item}`} variant="secondary" className="gap-1">
              {item}
              <button type="button" aria-label={`Remove ${item}`} disabled={disabled} onClick={() => onChange(items.filter((_, j) => j !== i))}>
                <X />
              </button>
            </Badge>
          ))}
        </div>
      )}
    </Row>
  );
}

export type ProductDialogActions = Pick<ProductsController, "closeDialog" | "setFormField" | "pickDocuments" | "removeDocument" | "describeDocument" | "saveDialog">;

export function ProductDialog({ dialog, actions }: { dialog: ProductDialogState; actions: ProductDialogActions }) {
  const { open, form: fields, files, descriptions, pickMessages, error, busy, reading } = dialog;
  const picker = useRef<HTMLInputElement>(null);
  const editing = dialog.productId !== null;
  const disabled = busy;
  const set = (key: Exclude<keyof ProductForm, "key_features" | "use_cases">) => (e: { target: { value: string } }) => actions.setFormField(key, e.target.value);

  const pick = async (list: FileList | null) => {
    if (!list || list.length === 0) return;
    await actions.pickDocuments(Array.from(list));
    if (picker.current) picker.current.value = "";
  };

  return (
    <Dialog open={open} onOpenChange={(o) => !busy && !o && actions.closeDialog()}>
      <DialogContent className="max-h-[90vh] max-w-2xl overflow-y-auto" data-testid="product-dialog">
        <DialogTitle>{editing ? "Edit Product" : "Add Product"}</DialogTitle>
        <DialogDescription>{editing ? "Update your product details and documents." : "Add a product you sell. Upload documents to give AI deep knowledge."}</DialogDescription>
        <div className="flex flex-col gap-4">
          <Row id="product-name" label="Product Name *">
            <Input id="product-name" placeholder="Acme CRM" value={fields.name} onChange={set("name")} disabled={disabled} />
          </Row>
          <Row id="product-tagline" label="Tagline">
            <Input id="product-tagline" placeholder="Close deals 30% faster" value={fields.tagline} onChange={set("tagline")} disabled={disabled} />
          </Row>
          <Row id="product-description" label="Description">
            <Textarea id="product-description" rows={3} placeholder="What does this product do and who is it for?" value={fields.description} onChange={set("description")} disabled={disabled} />
          </Row>
          <Row id="product-pricing" label="Pricing">
            <Input id="product-pricing" placeholder="Starting at $99/mo" value={fields.pricing} onChange={set("pricing")} disabled={disabled} />
          </Row>
          <Row id="product-persona" label="Target Persona">
            <Input id="product-persona" placeholder="VP Sales, B2B SaaS 10-200 employees" value={fields.target_persona} onChange={set("target_persona")} disabled={disabled} />
          </Row>
          <ListInput id="product-features" label="Key Features" placeholder="Add a feature..." items={fields.key_features} disabled={disabled} onChange={(items) => actions.setFormField("key_features", items)} />
          <ListInput id="product-use-cases" label="Use Cases" placeholder="Add a use case..." items={fields.use_cases} disabled={disabled} onChange={(items) => actions.setFormField("use_cases", items)} />
          <Row id="product-proof" label="Proof Points / ROI">
            <Textarea
              id="product-proof"
              rows={3}
              placeholder="Customers save 2 hours/day on CRM entry. Average deal size increases 22% in first 90 days."
              value={fields.proof_points}
              onChange={set("proof_points")}
              disabled={disabled}
            />
          </Row>

          <section className="flex flex-col gap-2 rounded-lg border p-4">
            <h3 className="text-sm font-medium">Product Documents</h3>
            <p className="text-sm text-muted-foreground">
              Upload PDFs, docs, or URLs to give AI deep knowledge about this product. The AI will automatically fetch these when relevant during calls.
            </p>
            <input ref={picker} type="file" multiple accept={DOCUMENT_ACCEPT} className="hidden" data-testid="document-picker" onChange={(e) => void pick(e.target.files)} />
            <div>
              <Button variant="outline" onClick={() => picker.current?.click()} disabled={disabled || reading}>
                <Upload />
                Upload Files
              </Button>
            </div>
            {pickMessages.map((m) => (
              <p key={m} role="alert" className="text-sm text-destructive">
                {m}
              </p>
            ))}
            {files.length > 0 && (
              <div className="flex flex-col gap-2">
                <p className="text-sm font-medium">Files to attach ({files.length})</p>
                {files.map((doc) => (
                  <div key={doc.key} className="flex flex-col gap-1 rounded-md border p-2" data-testid="file-to-attach">
                    <div className="flex items-center justify-between gap-2 text-sm">
                      <span className="truncate">
                        {doc.name} ({Math.round(doc.size / 1024)} KB)
                      </span>
                      <Button variant="ghost" size="icon" aria-label={`Remove ${doc.name}`} onClick={() => actions.removeDocument(doc)} disabled={disabled}>
                        <X />
                      </Button>
                    </div>
                    <Input
                      aria-label={`Description of ${doc.name}`}
                      placeholder="Describe what this document contains (for AI to decide when to use)"
                      value={descriptions[doc.name] ?? ""}
                      onChange={(e) => actions.describeDocument(doc.name, e.target.value)}
                      disabled={disabled}
                    />
                    <p className="text-xs text-muted-foreground">Example: "Enterprise pricing tiers with volume discounts for 500+ users"</p>
                  </div>
                ))}
              </div>
            )}
          </section>
          {error && (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          )}
        </div>
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={actions.closeDialog} disabled={disabled}>
            Cancel
          </Button>
          <Button onClick={() => void actions.saveDialog()} disabled={disabled || reading || !fields.name.trim()}>
            {busy ? (editing ? "Updating..." : "Creating...") : editing ? "Update Product" : "Add Product"}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
