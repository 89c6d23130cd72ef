import { Suspense, lazy, useState, type ComponentType, type ReactNode } from "react";
import { BrowserRouter, Route, Routes, matchPath } from "react-router-dom";
import { wrapRoute } from "./routeWrapper";

// Each window shows one page, so each page's code loads on its own: the overlay bar
// never evaluates the dashboard's pages, and the dashboard's first route does not wait
// for the others (the call transcript's charts, the business documents, the settings).
interface LazyPage {
  Page: ComponentType;
  preload: () => Promise<unknown>;
}

function page<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K): LazyPage {
  let loading: Promise<Record<K, ComponentType>> | undefined;
  let loaded: ComponentType | undefined;
  const preload = () =>
    (loading ??= load().then((m) => {
      loaded = m[name];
      return m;
    }));
  const Lazy = lazy<ComponentType>(() => preload().then((m) => ({ default: m[name] })));
  // Once its code is in, a page renders at once: a lazy page suspends on its first render
  // even when loaded, and React holds the reveal after a fallback for a few hundred ms.
  // Chosen once per mount, so a page that mounted lazily is never remounted.
  function Page() {
    const [Shown] = useState<ComponentType>(() => loaded ?? Lazy);
    return <Shown />;
  }
  return { Page, preload };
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

/** Loads the code of the page at `pathname` (and its frame); resolves when it is in, never rejects. */
export function preloadRoute(pathname: string): Promise<void> {
  const done = (loads: Promise<unknown>[]) => Promise.all(loads).then(() => undefined, () => undefined);
  if (matchPath("/", pathname)) return done([overlayBar.preload()]);
  const entry = dashboardPages.find(([path]) => matchPath(path, pathname));
  if (!entry) return Promise.resolve();
  return done([dashboardShell.preload(), entry[2].preload()]);
}

function view(name: string, { Page }: LazyPage): ReactNode {
  return wrapRoute(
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
