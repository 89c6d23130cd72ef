import { Component, type ErrorInfo, type ReactNode } from "react";
import { reportError } from "../core/errorReporting";

/** The outermost boundary: reports and shows one line; no retry. */
export class RootErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: Error, info: ErrorInfo) {
    reportError(error, { handled: true, componentStack: info.componentStack ?? undefined });
  }
  render() {
    return this.state.failed ? <p>Something went wrong</p> : this.props.children;
  }
}
