import { Component, type ErrorInfo, type ReactNode } from "react";
import { reportError } from "../errorReporting";

export interface ErrorBoundaryProps {
  children: ReactNode;
  /** Shown in place of the children after a render error; `retry` draws them again. */
  fallback: ReactNode | ((retry: () => void) => ReactNode);
  /** A new value gives failed children a new try. */
  retryKey?: unknown;
  /** By default the error is reported, marked as handled. */
  onError?: (error: Error, info: ErrorInfo) => void;
}

interface State {
  failed: boolean;
  retryKey: unknown;
}

function report(error: Error, info: ErrorInfo) {
  reportError(error, { handled: true, componentStack: info.componentStack ?? undefined });
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { failed: false, retryKey: this.props.retryKey };
  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }
  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: State): Partial<State> | null {
    return Object.is(props.retryKey, state.retryKey) ? null : { failed: false, retryKey: props.retryKey };
  }
  componentDidCatch(error: Error, info: ErrorInfo) {
    (this.props.onError ?? report)(error, info);
  }
  private retry = () => this.setState({ failed: false });
  render() {
    if (!this.state.failed) return this.props.children;
    const { fallback } = this.props;
    return typeof fallback === "function" ? fallback(this.retry) : fallback;
  }
}
