// Error reporting starts only when a DSN is configured (a deployment setting, empty by default),
// so no report leaves the machine otherwise. The client is loaded on demand.

interface Reporter {
  captureException(error: unknown, hint?: { mechanism?: { handled: boolean }; contexts?: Record<string, unknown> }): void;
}

let reporter: Reporter | null = null;
let pending: { error: unknown; handled: boolean; componentStack?: string }[] | null = null;

export function errorReportingDsn(): string {
  return (import.meta.env.VITE_ERROR_REPORTING_DSN as string | undefined)?.trim() ?? "";
}

/**
 * Starts error reporting: from now on reports are kept, and sent once the client has loaded.
 * `whenToLoad` is handed the client's load, so a page can leave it until its first frame is up;
 * by default it loads at once.
 */
export function initErrorReporting(dsn: string = errorReportingDsn(), whenToLoad: (load: () => void) => void = (load) => load()): boolean {
  if (!dsn) return false;
  pending = [];
  whenToLoad(() => loadClient(dsn));
  return true;
}

function loadClient(dsn: string): void {
  import("@sentry/react")
    .then((Sentry) => {
      Sentry.init({
        dsn,
        environment: "production",
        tracesSampleRate: 1,
        // Console lines can quote a conversation (a failed save logs its cause): no report takes them.
        integrations: [Sentry.breadcrumbsIntegration({ console: false })],
      });
      reporter = {
        captureException: (error, hint) => Sentry.captureException(error, hint as never),
      };
      for (const p of pending ?? []) send(p.error, p.handled, p.componentStack);
      pending = null;
    })
    .catch((e) => {
      pending = null;
      console.error("Failed to start error reporting:", e);
    });
}

function send(error: unknown, handled: boolean, componentStack?: string) {
  reporter?.captureException(error, {
    mechanism: { handled },
    contexts: componentStack ? { react: { componentStack } } : undefined,
  });
}

export function reportError(error: unknown, options: { handled?: boolean; componentStack?: string } = {}): void {
  const handled = options.handled ?? false;
  if (reporter) send(error, handled, options.componentStack);
  else if (pending) pending.push({ error, handled, componentStack: options.componentStack });
}

export function installGlobalErrorHandlers(target: Window = window): () => void {
  const onError = (e: ErrorEvent) => reportError(e.error ?? e.message);
  const onRejection = (e: PromiseRejectionEvent) => reportError(e.reason);
  target.addEventListener("error", onError);
  target.addEventListener("unhandledrejection", onRejection);
  return () => {
    target.removeEventListener("error", onError);
    target.removeEventListener("unhandledrejection", onRejection);
  };
}
