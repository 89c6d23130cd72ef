import { Suspense, lazy, type ComponentType, type ReactNode } from "react";
import { BrowserRouter, Route, Routes, matchPath } from "react-router-dom";
import { hooked } from "../core/views/TestHook";

// Each window shows one page, so each page's code loads on its own: the overlay bar
// never evaluates the dashboard's pages, and the dashboard's first route does not wait
// for the others (the call transcript's charts, the business documents, the settings).
interface LazyPage {
  Page: ComponentType;
  preload: () => Promise<unknown>;
}

function page<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K): LazyPage {
  let loading: Promise<Record<K, ComponentType>> | undefined;
  const preload = () => (loading ??= load());
  return { Page: lazy<ComponentType>(() => preload().then((m) => ({ default: m[name] }))), preload };
}

const overlayBar = page(() => import("../overlay/OverlayBar"), "OverlayBar");
const dashboardShell = page(() => import("../dashboard/DashboardShell"), "DashboardShell");
const transcript = page(() => import("../dashboard/calls/CallTranscriptPage"), "CallTranscriptPage");

const dashboardPages: [path: string, name: string, page: LazyPage][] = [
  ["/dashboard", "DashboardPage", page(() => import("../dashboard/DashboardPage"), "DashboardPage")],
  ["/chats", "CallsPage", page(() => import("../dashboard/calls/CallsPage"), "CallsPage")],
  ["/system-prompts", "SystemPromptsPage", page(() => import("../dashboard/prompts/SystemPromptsPage"), "SystemPromptsPage")],
  ["/chats/view/:conversationId", "CallTranscriptPage", transcript],
  ["/calls/view/:conversationId", "CallTranscriptPage", transcript],
  ["/shortcuts", "ShortcutsPage", page(() => import("../dashboard/settings/shortcuts/ShortcutsPage"), "ShortcutsPage")],
  ["/screenshot", "ScreenshotPage", page(() => import("../dashboard/settings/screenshot/ScreenshotPage"), "ScreenshotPage")],
  ["/business-settings", "BusinessSettingsPage", page(() => import("../business/BusinessSettingsPage"), "BusinessSettingsPage")],
  ["/settings", "SettingsPage", page(() => import("../dashboard/settings/general/SettingsPage"), "SettingsPage")],
  ["/audio", "AudioSettingsPage", page(() => import("../dashboard/settings/audio/AudioSettingsPage"), "AudioSettingsPage")],
  ["/responses", "ResponseSettingsPage", page(() => import("../dashboard/responses/ResponseSettingsPage"), "ResponseSettingsPage")],
  ["/playbook", "PlaybookPage", page(() => import("../business/playbook/PlaybookPage"), "PlaybookPage")],
  ["/dev-space", "DevSpacePage", page(() => import("../dashboard/settings/providers/DevSpacePage"), "DevSpacePage")],
  ["/ai-employee", "SalesCompanionPage", page(() => import("../dashboard/companion/SalesCompanionPage"), "SalesCompanionPage")],
];

/** Starts loading the code of the page at `pathname` (and its frame) before the first render needs it. */
export function preloadRoute(pathname: string): void {
  if (matchPath("/", pathname)) {
    void overlayBar.preload().catch(() => undefined);
    return;
  }
  const entry = dashboardPages.find(([path]) => matchPath(path, pathname));
  if (!entry) return;
  void dashboardShell.preload().catch(() => undefined);
  void entry[2].preload().catch(() => undefined);
}

function view(name: string, { Page }: LazyPage): ReactNode {
  return hooked(
    name,
    <Suspense fallback={null}>
      <Page />
    </Suspense>,
  );
}

export function AppRoutes() {
  const Shell = dashboardShell.Page;
  return (
    <Routes>
      <Route path="/" element={view("OverlayBar", overlayBar)} />
      <Route
        element={
          <Suspense fallback={null}>
            <Shell />
          </Suspense>
        }
      >
        {dashboardPages.map(([path, name, lazyPage]) => (
          <Route key={path} path={path} element={view(name, lazyPage)} />
        ))}
      </Route>
    </Routes>
  );
}

export function AppRouter() {
  return (
    <BrowserRouter>
      <AppRoutes />
    </BrowserRouter>
  );
}
