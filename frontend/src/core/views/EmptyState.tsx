import type { LucideIcon } from "lucide-react";
import { Spinner } from "../ui/spinner";

export interface EmptyStateProps {
  icon?: LucideIcon;
  title: string;
  description?: string;
  isLoading?: boolean;
}

export function EmptyState({ icon: Icon, title, description, isLoading }: EmptyStateProps) {
  if (isLoading) {
    return (
      <div className="flex items-center justify-center py-12" role="status" aria-label="Loading">
        <Spinner className="size-6 text-muted-foreground" />
      </div>
    );
  }
  return (
    <div className="flex flex-col items-center justify-center gap-2 py-12 text-center">
      {Icon && <Icon className="size-10 text-muted-foreground" aria-hidden="true" />}
      <h3 className="font-medium">{title}</h3>
      {description && <p className="max-w-sm text-sm text-muted-foreground">{description}</p>}
    </div>
  );
}
