import { Building2, ExternalLink, KeyRound, LogOut, PhoneCall, Settings, Sparkles, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router-dom";
import { app, opener } from "../core/host";
import { getAppVersion } from "../core/version";
import { cn } from "../core/ui/cn";
import logo from "../assets/logo.svg";
import { outsideLinks } from "./config";

interface Entry {
  label: string;
  route: string;
  icon: LucideIcon;
  count?: number;
}

export const SIDEBAR_ENTRIES: readonly Entry[] = [
  { label: "Call session", route: "/chats", icon: PhoneCall },
  { label: "Sales Companion", route: "/ai-employee", icon: Sparkles },
  { label: "Business Setup", route: "/business-settings", icon: Building2 },
  { label: "App settings", route: "/settings", icon: Settings },
  { label: "API Key", route: "/dev-space", icon: KeyRound },
];

export function DashboardSidebar() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    getAppVersion().then((v) => alive && setVersion(v));
    return () => {
      alive = false;
    };
  }, []);
  const links = outsideLinks();
  return (
    <aside className="flex h-full w-56 shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground" aria-label="Sidebar">
      <button type="button" onClick={() => navigate("/dashboard")} className="mt-10 flex items-center gap-3 px-4 py-3 text-left" data-testid="sidebar-header">
        <img src={logo} alt="Halvo AI logo" className="size-9 rounded-lg" />
        <span className="flex flex-col">
          <span className="font-semibold leading-tight">Halvo AI</span>
          <span className="text-xs text-muted-foreground" data-testid="app-version">
            {version === null ? "Loading..." : `(v${version})`}
          </span>
        </span>
      </button>
      <nav className="flex flex-1 flex-col gap-1 px-2 py-2">
        {SIDEBAR_ENTRIES.map((e) => {
          const active = pathname.includes(e.route);
          const Icon = e.icon;
          return (
            <button
              key={e.route}
              type="button"
              onClick={() => navigate(e.route)}
              aria-current={active ? "page" : undefined}
              className={cn(
                "flex items-center gap-3 rounded-md px-3 py-2 text-sm transition-colors",
                active ? "bg-sidebar-accent font-medium text-sidebar-accent-foreground" : "hover:bg-sidebar-accent/60",
              )}
            >
              <Icon className="size-4" aria-hidden="true" />
              <span className="flex-1 text-left">{e.label}</span>
              {e.count !== undefined && <span className="rounded-full bg-sidebar-primary px-2 text-xs text-sidebar-primary-foreground">{e.count}</span>}
            </button>
          );
        })}
      </nav>
      <div className="flex flex-col gap-1 border-t border-sidebar-border px-2 py-3">
        {links.length > 0 && (
          <div className="flex flex-wrap gap-1 px-1 pb-1">
            {links.map((l) => (
              <button
                key={l.url}
                type="button"
                title={l.label}
                aria-label={l.label}
                className="rounded-md p-1.5 hover:bg-sidebar-accent"
                onClick={() => opener.openUrl(l.url).catch((e) => console.error("Failed to open link:", e))}
              >
                <ExternalLink className="size-4" />
              </button>
            ))}
          </div>
        )}
        <button
          type="button"
          className="flex items-center gap-3 rounded-md px-3 py-2 text-sm hover:bg-sidebar-accent/60"
          onClick={() => app.exit().catch((e) => console.error("Failed to quit:", e))}
        >
          <LogOut className="size-4" aria-hidden="true" />
          Quit Halvora
        </button>
      </div>
    </aside>
  );
}
