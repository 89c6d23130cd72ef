import { Select, SelectContent, SelectGroup, SelectItem, SelectLabel, SelectSeparator, SelectTrigger, SelectValue } from "../ui/select";
import { Spinner } from "../ui/spinner";

export interface Option {
  value: string;
  label: string;
  isCustom?: boolean;
}

export interface OptionSelectProps {
  options: Option[];
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  isLoading?: boolean;
  disabled?: boolean;
  id?: string;
  "aria-label"?: string;
}

export function OptionSelect({ options, value, onChange, placeholder = "Select an option", isLoading, disabled, id, ...rest }: OptionSelectProps) {
  const custom = options.filter((o) => o.isCustom);
  const others = options.filter((o) => !o.isCustom);
  // A value that names no option (a stored id from another version) shows the placeholder, not a blank.
  const shown = options.some((o) => o.value === value) ? value : "";
  return (
    <Select value={shown} onValueChange={onChange} disabled={disabled || isLoading}>
      <SelectTrigger id={id} aria-label={rest["aria-label"]}>
        {isLoading ? (
          <span className="flex items-center gap-2">
            Loading... <Spinner />
          </span>
        ) : (
          <SelectValue placeholder={placeholder} />
        )}
      </SelectTrigger>
      <SelectContent>
        {custom.length > 0 && (
          <>
            <SelectGroup>
              <SelectLabel>Custom AI Providers</SelectLabel>
              {custom.map((o) => (
                <SelectItem key={`c-${o.value}`} value={o.value}>
                  {o.label}
                </SelectItem>
              ))}
            </SelectGroup>
            {others.length > 0 && <SelectSeparator />}
          </>
        )}
        {others.map((o) => (
          <SelectItem key={o.value} value={o.value}>
            {o.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}
