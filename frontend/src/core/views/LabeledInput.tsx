import { useId, type InputHTMLAttributes } from "react";
import { Input } from "../ui/input";
import { cn } from "../ui/cn";

export interface LabeledInputProps extends InputHTMLAttributes<HTMLInputElement> {
  label?: string;
  error?: string;
  note?: string;
}

export function LabeledInput({ label, error, note, className, id, ...props }: LabeledInputProps) {
  const auto = useId();
  const inputId = id ?? auto;
  return (
    <div className="flex flex-col gap-1.5">
      {label && (
        <label htmlFor={inputId} className="text-sm font-medium">
          {label}
        </label>
      )}
      <Input id={inputId} aria-invalid={error ? true : undefined} className={cn(error && "border-destructive", className)} {...props} />
      {error && <p className="text-xs text-destructive">{error}</p>}
      {note && <p className="text-xs text-muted-foreground">{note}</p>}
    </div>
  );
}
