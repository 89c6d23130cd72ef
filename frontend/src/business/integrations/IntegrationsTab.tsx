import { Badge } from "../../core/ui/badge";
import { Button } from "../../core/ui/button";
import { cn } from "../../core/ui/cn";
import { Spinner } from "../../core/ui/spinner";
import { useController } from "../../core/state/hooks";
import { IntegrationsController } from "./IntegrationsController";
import { integrationIcon, type Integration } from "./repository";

const CRM = ["hubspot", "salesforce", "pipedrive"];
const EMAIL = ["gmail", "outlook"];

function IntegrationTile({ item, controller, busy, error }: { item: Integration; controller: IntegrationsController; busy: boolean; error?: string }) {
  const email = item.metadata && typeof item.metadata.account_email === "string" ? item.metadata.account_email : "";
  return (
    <div className={cn("flex flex-col gap-2 rounded-lg border p-4", item.isConnected && "border-primary/50 bg-primary/5")} data-testid={`integration-${item.id}`}>
      <div className="flex items-center gap-3">
        <span className="text-2xl" aria-hidden>
          {integrationIcon(item.id)}
        </span>
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="flex items-center gap-2 text-sm font-medium">
            {item.display_name}
            {item.isConnected && <Badge>Connected</Badge>}
          </span>
          <span className="text-xs text-muted-foreground">{item.isConnected ? email || "Connected" : "Not connected"}</span>
          {item.last_synced_at !== null && <span className="text-xs text-muted-foreground">Last synced {new Date(item.last_synced_at).toLocaleDateString()}</span>}
        </div>
        {busy ? (
          <Spinner />
        ) : item.isConnected ? (
          <Button variant="outline" size="sm" onClick={() => void controller.disconnectTile(item.id)}>
            Disconnect
          </Button>
        ) : (
          <Button size="sm" onClick={() => void controller.connectTile(item.id)}>
            Connect
          </Button>
        )}
      </div>
      {error && (
        <p className="text-xs text-destructive" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

export function IntegrationsTab({ controller: given }: { controller?: IntegrationsController } = {}) {
  const [state, controller] = useController(() => given ?? new IntegrationsController());
  if (state.isLoading && state.integrations.length === 0) return <p className="text-sm text-muted-foreground">Loading...</p>;
  const section = (title: string, line: string, ids: string[]) => (
    <section className="flex flex-col gap-3">
      <div>
        <h3 className="font-semibold">{title}</h3>
        <p className="text-sm text-muted-foreground">{line}</p>
      </div>
      <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
        {state.integrations
          .filter((i) => ids.includes(i.id))
          .map((i) => (
            <IntegrationTile key={i.id} item={i} controller={controller} busy={state.busyId === i.id} error={state.tileError?.id === i.id ? state.tileError.message : undefined} />
          ))}
      </div>
    </section>
  );
  return (
    <div className="flex flex-col gap-6" data-testid="integrations-tab">
      {section("CRM", "Connect your CRM to auto-push call notes and deal data after each call.", CRM)}
      {section("Email", "Connect email to send follow-up summaries automatically after calls.", EMAIL)}
      <p className="text-xs text-muted-foreground">
        🔒 Tokens are kept only in your system's credential store (Secret Service on Linux, Keychain on macOS, Credential Manager on Windows). They are never stored in plaintext or
        in the settings file.
      </p>
    </div>
  );
}
