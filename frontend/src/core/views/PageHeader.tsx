import { ArrowLeft } from "lucide-react";
import type { ReactNode } from "react";
import { useNavigate } from "react-router-dom";
import { Button } from "../ui/button";
import { cn } from "../ui/cn";

export interface PageHeaderProps {
  title: string;
  description?: string;
  rightSlot?: ReactNode;
  allowBackButton?: boolean;
  isMainTitle?: boolean;
  showBorder?: boolean;
}

export function PageHeader({ title, description, rightSlot, allowBackButton, isMainTitle = false, showBorder = false }: PageHeaderProps) {
  const navigate = useNavigate();
  const bordered = isMainTitle && (showBorder || !rightSlot);
  // With a slot, the title block takes its natural width and the slot moves below it when the
  // two do not fit side by side, instead of squeezing the title into a narrow column.
  const titleBlock = (
    <div className={cn("flex min-w-0 items-start gap-2", Boolean(rightSlot) && "flex-auto")}>
      {allowBackButton && (
        <Button variant="ghost" size="icon" aria-label="Back" onClick={() => navigate(-1)}>
          <ArrowLeft />
        </Button>
      )}
      <div className="flex min-w-0 flex-col gap-1">
        <h1 className={cn("font-semibold tracking-tight", isMainTitle ? "text-2xl" : "text-lg")}>{title}</h1>
        {description && <p className="text-sm text-muted-foreground">{description}</p>}
      </div>
    </div>
  );
  return (
    <div className={cn("pt-1", bordered && "border-b pb-3")}>
      {rightSlot ? (
        <div className="flex flex-wrap items-center justify-between gap-4">
          {titleBlock}
          <div className="ml-auto max-w-full flex-none">{rightSlot}</div>
        </div>
      ) : (
        titleBlock
      )}
    </div>
  );
}
