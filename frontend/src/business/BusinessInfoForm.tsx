import { useEffect, useState, type ReactNode } from "react";
import { BUSINESS_FIELDS, COMPANY_SIZES, INDUSTRIES, type BusinessInfo } from "../core/data/business";
import { Button } from "../core/ui/button";
import { Input } from "../core/ui/input";
import { Textarea } from "../core/ui/textarea";
import { useBusinessInfo } from "./dataHooks";

type Form = Pick<BusinessInfo, (typeof BUSINESS_FIELDS)[number]>;

const empty: Form = { company_name: "", industry: "", website: "", description: "", target_customer: "", value_prop: "", company_size: "" };
const selectClass = "h-9 w-full rounded-md border bg-transparent px-3 text-sm shadow-xs disabled:opacity-50";

function Field({ id, label, note, children }: { id: string; label: string; note?: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
        {note && <span className="font-normal text-muted-foreground"> {note}</span>}
      </label>
      {children}
    </div>
  );
}

export function BusinessInfoForm() {
  const { businessInfo, isLoading, isSaving, error, updateInfo } = useBusinessInfo();
  const [form, setForm] = useState<Form>(empty);
  const [changed, setChanged] = useState(false);

  useEffect(() => {
    if (!businessInfo) return;
    const next = { ...empty };
    for (const k of BUSINESS_FIELDS) next[k] = businessInfo[k] ?? "";
    setForm(next);
  }, [businessInfo]);

  if (isLoading && !businessInfo) return <p className="py-6 text-sm text-muted-foreground">Loading...</p>;

  const edit = (key: keyof Form) => (e: { target: { value: string } }) => {
    setForm((f) => ({ ...f, [key]: e.target.value }));
    setChanged(true);
  };
  const save = async () => {
    try {
      await updateInfo(form);
      setChanged(false);
    } catch {
      /* the error is shown; the form stays changed */
    }
  };

  return (
    <form
      className="flex max-w-2xl flex-col gap-4 py-4"
      data-testid="business-info-form"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <Field id="company_name" label="Company Name">
        <Input id="company_name" placeholder="Acme Corp" value={form.company_name} onChange={edit("company_name")} disabled={isSaving} />
      </Field>
      <Field id="industry" label="Industry">
        <select id="industry" className={selectClass} value={form.industry} onChange={edit("industry")} disabled={isSaving}>
          <option value="">Select industry...</option>
          {INDUSTRIES.map((i) => (
            <option key={i} value={i}>
              {i}
            </option>
          ))}
        </select>
      </Field>
      <Field id="website" label="Website">
        <Input id="website" placeholder="https://acme.com" value={form.website} onChange={edit("website")} disabled={isSaving} />
      </Field>
      <Field id="company_size" label="Company Size">
        <select id="company_size" className={selectClass} value={form.company_size} onChange={edit("company_size")} disabled={isSaving}>
          <option value="">Select size...</option>
          {COMPANY_SIZES.map((s) => (
            <option key={s.value} value={s.value}>
              {s.label}
            </option>
          ))}
        </select>
      </Field>
      <Field id="description" label="What You Sell" note="— one sentence description">
        <Input id="description" placeholder="CRM software that helps sales teams close deals 30% faster" value={form.description} onChange={edit("description")} disabled={isSaving} />
      </Field>
      <Field id="target_customer" label="Target Customer" note="— who you sell to">
        <Input
          id="target_customer"
          placeholder="B2B SaaS companies with 10–200 employees, VP Sales or RevOps"
          value={form.target_customer}
          onChange={edit("target_customer")}
          disabled={isSaving}
        />
      </Field>
      <Field id="value_prop" label="Value Proposition" note="— why customers choose you">
        <Textarea
          id="value_prop"
          rows={3}
          placeholder="We replace manual CRM entry with AI that auto-fills from call transcripts, saving reps 2 hours/day and improving forecast accuracy by 40%."
          value={form.value_prop}
          onChange={edit("value_prop")}
          disabled={isSaving}
        />
      </Field>
      <p className="text-sm text-muted-foreground">💡 This is loaded into the AI during live calls to power objection rebuttals and post-call verdicts.</p>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <div>
        <Button type="submit" disabled={!changed || isSaving}>
          {isSaving ? "Saving..." : "Save Changes"}
        </Button>
      </div>
    </form>
  );
}
