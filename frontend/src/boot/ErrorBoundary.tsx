import type { ReactNode } from "react";
import { ErrorBoundary } from "../core/views/ErrorBoundary";

/** The outermost boundary: reports and shows one line; no retry. */
export function RootErrorBoundary({ children }: { children: ReactNode }) {
  return <ErrorBoundary fallback={<p>Something went wrong</p>}>{children}</ErrorBoundary>;
}
