import type { ReactNode } from "react";
import { PageHeader } from "./PageHeader";

export interface PageLayoutProps {
  title: string;
  description?: string;
  rightSlot?: ReactNode;
  allowBackButton?: boolean;
  isMainTitle?: boolean;
  children?: ReactNode;
}

export function PageLayout({ title, description, rightSlot, allowBackButton, isMainTitle = true, children }: PageLayoutProps) {
  return (
    <div className="flex h-full flex-col">
      <header className="shrink-0 pb-4">
        <PageHeader title={title} description={description} rightSlot={rightSlot} allowBackButton={allowBackButton} isMainTitle={isMainTitle} showBorder />
      </header>
      <div className="flex flex-col gap-6 overflow-y-auto pb-8 pr-1" style={{ height: "calc(100vh - 5rem)" }} data-testid="page-scroll">
        {children}
      </div>
    </div>
  );
}
